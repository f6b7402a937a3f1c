#include "g4DecodeTables.h"

#include <cassert>
#include <cstddef>
#include <vector>

#include "g4Codes.h"

using std::size_t;

namespace {

// A prefix tree of code words. A missing branch decodes to the tree's invalid symbol.
class CodeTree {
  public:
    explicit CodeTree(uint8_t invalid) : invalid_(invalid) { nodes_.push_back({}); }

    void add(uint32_t bits, int length, uint8_t symbol) {
        int n = 0;
        for (int i = length - 1; i >= 0; --i) {
            const int b = (bits >> i) & 1;
            if (nodes_[n].child[b] < 0) {
                nodes_[n].child[b] = int(nodes_.size());
                nodes_.push_back({});
            }
            n = nodes_[n].child[b];
        }
        assert(nodes_[n].symbol == 0 && nodes_[n].child[0] < 0 && nodes_[n].child[1] < 0);
        nodes_[n].symbol = symbol;
    }
    void add(const G4Code& c, uint8_t symbol) { add(c.bits, c.length, symbol); }
    // A run of `zeros` zero bits from the root that repeats on further zeros (fill before a code).
    int zeroLoop(int zeros) {
        int n = 0;
        for (int i = 0; i < zeros; ++i)
            n = nodes_[n].child[0];
        nodes_[n].child[0] = n;
        return n;
    }

    struct Node {
        int child[2] = {-1, -1};
        uint8_t symbol = 0; // non-zero for a leaf
    };
    std::vector<Node> nodes_;
    uint8_t invalid_;
};

// Lays several trees out as one machine: tree t starts in states 8t to 8t + 7, then one state per inner node.
class MachineBuilder {
  public:
    explicit MachineBuilder(std::vector<const CodeTree*> trees) : trees_(std::move(trees)) {
        int next = int(trees_.size()) * 8;
        for (const CodeTree* t : trees_) {
            std::vector<int> ids(t->nodes_.size(), -1);
            for (size_t n = 1; n < t->nodes_.size(); ++n)
                if (t->nodes_[n].symbol == 0) ids[n] = next++;
            stateOf_.push_back(std::move(ids));
        }
        states_ = next;
        assert(states_ <= 256);
        table_.assign(size_t(states_) * 256, 0);
        for (size_t t = 0; t < trees_.size(); ++t) {
            for (int s = 0; s < 8; ++s)
                fill(int(t) * 8 + s, t, 0, s);
            for (size_t n = 1; n < trees_[t]->nodes_.size(); ++n)
                if (stateOf_[t][n] >= 0) fill(stateOf_[t][n], t, int(n), 0);
        }
    }

    G4Machine machine() const { return {table_.data(), states_}; }

  private:
    void fill(int state, size_t t, int node, int firstBit) {
        const CodeTree& tree = *trees_[t];
        for (int byte = 0; byte < 256; ++byte) {
            int n = node;
            uint16_t entry = 0;
            bool done = false;
            for (int bit = firstBit; bit < 8 && !done; ++bit) {
                const int c = tree.nodes_[n].child[(byte >> (7 - bit)) & 1];
                const int after = (bit + 1) & 7;
                if (c < 0) {
                    entry = uint16_t(tree.invalid_ | after << 8);
                    done = true;
                } else if (tree.nodes_[c].symbol) {
                    entry = uint16_t(tree.nodes_[c].symbol | after << 8);
                    done = true;
                } else {
                    n = c;
                }
            }
            if (!done) entry = uint16_t(stateOf_[t][n] << 8);
            table_[size_t(state) * 256 + byte] = entry;
        }
    }

    std::vector<const CodeTree*> trees_;
    std::vector<std::vector<int>> stateOf_;
    std::vector<uint16_t> table_;
    int states_ = 0;
};

MachineBuilder buildModes() {
    static CodeTree tree(kModeInvalid);
    tree.add(g4PassCode, kModePass);
    tree.add(g4HorizontalCode, kModeHorizontal);
    for (int d = -3; d <= 3; ++d)
        tree.add(g4VerticalCodes[d + 3], uint8_t(kModeV0 + d));
    // Extension 0000001 with its three bits: 111 is the uncompressed mode.
    for (uint32_t x = 0; x < 8; ++x)
        tree.add(0x8 | x, 10, x == 7 ? kModeUncompressed : kModeOtherExtension);
    return MachineBuilder({&tree});
}

void addRuns(CodeTree& tree, const G4Code* codes, uint8_t base, uint8_t eol) {
    for (int k = 0; k < kG4RunCodes; ++k)
        tree.add(codes[k], uint8_t(base + k));
    // End of line: eleven or more zero bits, then a 1; a 1 after eight to ten zeros is invalid.
    tree.add(g4EolCode, eol);
    tree.zeroLoop(11);
}

MachineBuilder buildRuns() {
    static CodeTree white(kRunWhiteInvalid);
    static CodeTree black(kRunBlackInvalid);
    addRuns(white, g4WhiteCodes, kRunWhiteBase, kRunWhiteEol);
    addRuns(black, g4BlackCodes, kRunBlackBase, kRunBlackEol);
    return MachineBuilder({&white, &black});
}

MachineBuilder buildUncompressed() {
    static CodeTree tree(14);
    // k zero bits then a 1: k = 0-4 white pixels and a black one, 5 five white pixels, 6-10 exit after
    // k - 6 white pixels, 11 or more an end of line.
    for (int k = 0; k <= 11; ++k) {
        const uint8_t symbol = k <= 4 ? uint8_t(2 + k) : k == 5 ? 7 : k <= 10 ? uint8_t(8 + k - 6) : 14;
        tree.add(1, k + 1, symbol);
    }
    tree.zeroLoop(11);
    return MachineBuilder({&tree});
}

} // namespace

const G4Machine& g4ModeMachine() {
    static const MachineBuilder built = buildModes();
    static const G4Machine m = built.machine();
    return m;
}

const G4Machine& g4RunMachine() {
    static const MachineBuilder built = buildRuns();
    static const G4Machine m = built.machine();
    return m;
}

const G4Machine& g4UncompressedMachine() {
    static const MachineBuilder built = buildUncompressed();
    static const G4Machine m = built.machine();
    return m;
}
