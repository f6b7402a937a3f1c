/*
 * Records a parameter block under its subcode, then acts on it if subcode and length fit a known
 * form: gains, pocket limits, speeds, identity texts, a signature, an eject or a calibration. The
 * chain of tests runs from specific to general, so its order decides the meaning. Every block is
 * acknowledged, even one that fits nothing.
 */
#include "handlers/handlers.h"

#include <cstdio>

namespace cqsim {
namespace {

// Stops at the first zero or after n bytes, so a text filling its whole field needs no terminator.
std::string textOf(const uint8_t* p, size_t n) {
    std::string t;
    for (size_t i = 0; i < n && p[i]; ++i)
        t += char(p[i]);
    return t;
}

// Reads a 12-byte block: a word, two single bytes, then four words at 4, 6, 8 and 10, so callers
// check the length first.
CalibrationBlock calibrationOf(const Command& c) {
    CalibrationBlock b;
    b.type = c.param;
    b.a = c.be16(0);
    b.b = c.byteAt(2);
    b.c = c.byteAt(3);
    b.d = c.be16(4);
    b.e = c.be16(6);
    b.f = c.be16(8);
    b.g = c.be16(10);
    return b;
}

void numbers(HandlerContext& ctx, const CalibrationBlock& b) {
    char t[96];
    std::snprintf(t, sizeof t, "A=%u B=%u C=%u D=%u E=%u F=%u G=%u", b.a, b.b, b.c, b.d, b.e, b.f, b.g);
    ctx.field(t);
}

} // namespace

// A parameter block, told apart by its subcode and its payload length.
void op06ParameterBlock(HandlerContext& ctx) {
    const Command& c = ctx.cmd;
    int sub = c.param;
    size_t n = c.payloadSize();
    auto& p = ctx.state.parameters;
    auto& id = ctx.state.settings.device.identity;
    // Stored before any test, replacing the former block of this subcode, so a block of the wrong
    // length is kept too.
    p.blocks[sub].assign(c.payload(), c.payload() + n);
    ctx.field("sub=" + std::to_string(sub) + " bytes=" + std::to_string(n));
    if ((sub == 9 || sub == 10) && n == 4) {
        uint8_t* into = sub == 9 ? p.ocrGains : p.ocrSetup;
        for (size_t i = 0; i < 4; ++i)
            into[i] = c.byteAt(i);
        ctx.field(sub == 9 ? "ocr gains" : "ocr set-up");
    } else if (sub == 11 && n == 4) {
        // The limit goes both to the settings and to the live pocket, which keeps the two in step.
        // Payload 00 64 00 C8 gives limits 100 and 200.
        for (int k = 0; k < 2; ++k) {
            ctx.state.settings.device.pocketLimit[k] = c.be16(size_t(2 * k));
            ctx.state.flow.pockets[k].limit = c.be16(size_t(2 * k));
        }
        ctx.field("pocket limits=" + std::to_string(c.be16(0)) + "/" + std::to_string(c.be16(2)));
    } else if (sub == 12 && n == 8) {
        for (size_t k = 0; k < 4; ++k)
            p.transportSpeeds[k] = c.be16(2 * k);
        ctx.field("transport speeds");
    } else if (sub == 14 && n == 0) {
        p.endorserCharacters = 0;
        ctx.field("endorser count reset");
    } else if (sub == 17 && n >= 2) {
        // The first word counts the 16-bit words that follow: 3 calls for 2 + 6 = 8 bytes. On a
        // mismatch the bytes that really came are stored, not the announced number.
        size_t words = c.be16(0);
        if (n != 2 + 2 * words)
            ctx.warn("signature", "signature of " + std::to_string(words) + " words in " +
                                      std::to_string(n - 2) + " bytes");
        p.signature.assign(c.payload() + 2, c.payload() + n);
        ctx.field("signature words=" + std::to_string(words));
    } else if ((sub == '0' || sub == '1') && n == 32) {
        // These subcodes are the characters '0' and '1', that is 48 and 49, not the numbers 0 and
        // 1.
        std::string text = textOf(c.payload(), n);
        if (sub == '0') {
            id.serialNumber = text;
            id.serialNone = false;
            ctx.field("serial=\"" + text + "\"");
        } else {
            id.boardNumber = text;
            ctx.field("board=\"" + text + "\"");
        }
    } else if (sub == 4 && n == 12) {
        // Must stay ahead of the general 12-byte case, which would start a calibration instead of
        // an eject.
        CalibrationBlock b = calibrationOf(c);
        p.calibrations.push_back(b);
        ctx.field("eject");
        numbers(ctx, b);
        ctx.flow.eject(ctx.now);
    } else if (n == 12) {
        // Takes any subcode not matched above, so subcode 9 with 12 bytes is a calibration, not
        // OCR gains.
        CalibrationBlock b = calibrationOf(c);
        p.calibrations.push_back(b);
        ctx.field("calibration");
        numbers(ctx, b);
        ctx.flow.calibrate(ctx.now);
    } else if (n == 1) {
        // A single byte fills only the first value; subcode 17 with one byte also ends here, since
        // a signature needs at least two.
        CalibrationBlock b;
        b.type = sub;
        b.a = c.byteAt(0);
        p.calibrations.push_back(b);
        ctx.field("generic calibration value=" + std::to_string(b.a));
        ctx.flow.calibrate(ctx.now);
    } else {
        ctx.warn("parameterBlock", "parameter block " + std::to_string(sub) + " of " + std::to_string(n) +
                                       " bytes has no meaning; recorded");
    }
    ctx.ack();
}

} // namespace cqsim
