/*
 * Holds the one table that ties each member's dispatch identifier to its name and to the ways it
 * may be used. Name lookup, call checking and readable names all draw on it, so a member added to
 * the control needs its row here as well.
 */
#include "members.h"

#include "cqteller/kesmar.h"

namespace cqteller {
namespace {

using namespace com;

// The two numbers after kMethod equal the arguments the control reads by index: SetScanArea has 4
// and uses args[0] to args[3]. Change both places together.
const Member kMembers[] = {
    {dispid::SetLogDirectory, "SetLogDirectory", kMethod, 1, 1},
    {dispid::InitReader, "InitReader", kMethod, 1, 1},
    {dispid::ResetReader, "ResetReader", kMethod, 1, 1},
    {dispid::WorkMode, "WorkMode", kGet | kPut},
    {dispid::SetImageDirectory, "SetImageDirectory", kMethod, 2, 2},
    {dispid::SetBrightnessContrast, "SetBrightnessContrast", kMethod, 4, 4},
    {dispid::SetImageFormat, "SetImageFormat", kMethod, 4, 4},
    {dispid::SetBinarization, "SetBinarization", kMethod, 3, 3},
    {dispid::SetCompression, "SetCompression", kMethod, 2, 2},
    {dispid::SetScanArea, "SetScanArea", kMethod, 4, 4},
    {dispid::OptionPartA, "OptionPartA", kGet},
    {dispid::OptionPartB, "OptionPartB", kGet},
    {dispid::OptionPartC, "OptionPartC", kGet},
    {dispid::OptionTotal, "OptionTotal", kGet | kPut},
    {dispid::SetPrintText, "SetPrintText", kMethod, 1, 1},
    {dispid::DocThickness, "DocThickness", kGet | kPut},
    {dispid::SetImageName, "SetImageName", kMethod, 2, 2},
    {dispid::StopReading, "StopReading", kMethod},
    {dispid::FinishDocument, "FinishDocument", kMethod},
    {dispid::ClearTrack, "ClearTrack", kMethod},
    {dispid::StartReading, "StartReading", kMethod},
    {dispid::ReadingEnabled, "ReadingEnabled", kGet | kPut},
    {dispid::ReaderActive, "ReaderActive", kGet},
    {dispid::ReaderModel, "ReaderModel", kGet},
    {dispid::ReaderInfo, "ReaderInfo", kGet},
};

} // namespace

std::span<const Member> members() {
    return kMembers;
}

// An identifier outside the table comes back as its decimal number, so 7 gives "7".
std::string memberName(DispId id) {
    for (const Member& m : kMembers)
        if (m.id == id) return std::string(m.name);
    return std::to_string(id);
}

} // namespace cqteller
