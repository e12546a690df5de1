// Journal text for the tag lists of windows, screens and mode searches:
// sizes and switches in decimal, IDCMP sets, flags, types and mode ids in
// hex, a screen by its short id.
#include "intuition/tag_text.h"

#include <cstdio>

#include "cybergraphics.h"
#include "intuition.h"
#include "intuition/intuition_state.h"

namespace platform::tagtext {
namespace {
// Turns a tag list into one line of text by walking its items and looking each tag up in a
// constant table that gives its printed name and the way its value is shown. A tag the table lacks
// still appears, as raw numbers, so the table decides only how readable an item is. Nothing is
// kept between calls, but screen values are resolved against the screens open at that moment.
enum class Kind { Decimal, Hex, Screen };
struct TagName {
    Tag tag;
    const char* name;
    Kind kind;
};
constexpr TagName kNames[] = {
    {WA_Left, "WA_Left", Kind::Decimal},
    {WA_Top, "WA_Top", Kind::Decimal},
    {WA_Width, "WA_Width", Kind::Decimal},
    {WA_Height, "WA_Height", Kind::Decimal},
    {WA_IDCMP, "WA_IDCMP", Kind::Hex},
    {WA_Flags, "WA_Flags", Kind::Hex},
    {WA_CustomScreen, "WA_CustomScreen", Kind::Screen},
    {WA_DragBar, "WA_DragBar", Kind::Decimal},
    {WA_DepthGadget, "WA_DepthGadget", Kind::Decimal},
    {WA_Backdrop, "WA_Backdrop", Kind::Decimal},
    {WA_ReportMouse, "WA_ReportMouse", Kind::Decimal},
    {WA_Borderless, "WA_Borderless", Kind::Decimal},
    {WA_Activate, "WA_Activate", Kind::Decimal},
    {WA_RMBTrap, "WA_RMBTrap", Kind::Decimal},
    {SA_Width, "SA_Width", Kind::Decimal},
    {SA_Height, "SA_Height", Kind::Decimal},
    {SA_Depth, "SA_Depth", Kind::Decimal},
    {SA_Type, "SA_Type", Kind::Hex},
    {SA_DisplayID, "SA_DisplayID", Kind::Hex},
    {SA_ShowTitle, "SA_ShowTitle", Kind::Decimal},
    {SA_Quiet, "SA_Quiet", Kind::Decimal},
    {CYBRBIDTG_Depth, "CYBRBIDTG_Depth", Kind::Decimal},
    {CYBRBIDTG_NominalWidth, "CYBRBIDTG_NominalWidth", Kind::Decimal},
    {CYBRBIDTG_NominalHeight, "CYBRBIDTG_NominalHeight", Kind::Decimal},
};
}  // namespace

std::string list(const TagItem* tags) {
    std::string out;
    char buffer[64];
    for (const TagItem* t = tags; t && t->ti_Tag != TAG_DONE; ++t) {
        // Skipped before the separator is added, so an ignored item leaves no stray comma.
        if (t->ti_Tag == TAG_IGNORE) continue;
        if (!out.empty()) out += ", ";
        const TagName* known = nullptr;
        for (const TagName& n : kNames)
            if (n.tag == t->ti_Tag) known = &n;
        if (!known) {
            // The longest result, eight and sixteen hex digits with their prefixes, fits the
            // buffer; the value keeps its full width here.
            std::snprintf(buffer, sizeof buffer, "0x%X=0x%llX", unsigned(t->ti_Tag),
                          static_cast<unsigned long long>(t->ti_Data));
            out += buffer;
            continue;
        }
        out += known->name;
        out += '=';
        switch (known->kind) {
            case Kind::Decimal:
                // Cut to 32 bits and read as signed, so 0xFFFFFFFF prints as -1.
                std::snprintf(buffer, sizeof buffer, "%d", int(LONG(ULONG(t->ti_Data))));
                out += buffer;
                break;
            case Kind::Hex:
                std::snprintf(buffer, sizeof buffer, "0x%X", unsigned(ULONG(t->ti_Data)));
                out += buffer;
                break;
            // The pointer is compared with the open screens before its fields are read, so a
            // closed screen gives "scr?" and null gives "null".
            case Kind::Screen: out += platform::intuition::screenId(reinterpret_cast<const Screen*>(t->ti_Data)); break;
        }
    }
    return out;
}

}  // namespace platform::tagtext
