// The settings record, its defaults, and the two ways of filling it at
// start-up: the words of the shell command line, or the tool types of the
// icons the program was started with.
#include "app/settings.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos.h"

Settings settings;

void setDefaultSettings() {
    settings.width = 640;
    settings.height = 480;
    settings.left = 0;
    settings.top = 0;
    settings.fullScreen = 0;
    settings.backdrop = 0;
    settings.clearRed = 0.0f;
    settings.clearGreen = 0.0f;
    settings.clearBlue = 0.0f;
}

namespace {

// The C library's decimal conversion: leading white space, an optional sign,
// digits up to the first non-digit; no digits give 0, and a value beyond the
// signed 32-bit range gives the nearest limit.
LONG decimalValue(const char* text) {
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return LONG(value);
}

// A colour component: the value in single precision, divided by 255.
float colourValue(LONG value) { return float(value) / 255.0f; }

// The numeric tool types of position and size: small numbers become 10,
// then anything above 3000 becomes 640.
LONG clampNumber(LONG value) {
    if (value <= 9) value = 10;
    if (value > 3000) value = 640;
    return value;
}

// The number after the "=" of a tool type. A text that is no number counts
// as 0 (StrToLong stores 0 when it finds no digits).
LONG toolTypeNumber(const char* text) {
    LONG value = 0;
    StrToLong(text, &value);
    return value;
}

}  // namespace

void readCommandLine(LONG count, char** vector) {
    if (vector == nullptr) return;
    for (LONG i = 0; i < count; ++i) {
        const char* word = vector[i];
        if (word == nullptr) break;
        // The value of an option is the next word; the last word has none
        // (the vector's null end), and such an option then changes nothing.
        const char* value = vector[i + 1];
        if (std::strcmp(word, "-fs") == 0) settings.fullScreen = 1;
        if (std::strcmp(word, "-back") == 0) settings.backdrop = 1;
        if (value == nullptr) continue;
        if (std::strcmp(word, "-w") == 0) settings.width = decimalValue(value);
        if (std::strcmp(word, "-h") == 0) settings.height = decimalValue(value);
        if (std::strcmp(word, "-l") == 0) settings.left = decimalValue(value);
        if (std::strcmp(word, "-t") == 0) settings.top = decimalValue(value);
        if (std::strcmp(word, "-r") == 0) settings.clearRed = colourValue(decimalValue(value));
        if (std::strcmp(word, "-g") == 0) settings.clearGreen = colourValue(decimalValue(value));
        if (std::strcmp(word, "-b") == 0) settings.clearBlue = colourValue(decimalValue(value));
    }
}

void readToolTypes(WBStartup* startup) {
    if (startup == nullptr || startup->sm_ArgList == nullptr) return;
    for (LONG i = 0; i < startup->sm_NumArgs; ++i) {
        const WBArg& arg = startup->sm_ArgList[i];
        if (arg.wa_Name == nullptr || arg.wa_Name[0] == '\0') continue;

        // The icon's name is relative to the directory of its lock; on this
        // system a lock is the directory's path.
        std::string name = arg.wa_Name;
        if (arg.wa_Lock != nullptr && arg.wa_Name[0] != '/') {
            std::string dir = reinterpret_cast<const char*>(arg.wa_Lock);
            if (!dir.empty()) name = dir.back() == '/' ? dir + name : dir + "/" + name;
        }
        DiskObject* icon = GetDiskObject(name.c_str());
        if (icon == nullptr) continue;

        STRPTR* toolTypes = icon->do_ToolTypes;
        if (STRPTR text = FindToolType(toolTypes, "X")) settings.left = clampNumber(toolTypeNumber(text));
        if (STRPTR text = FindToolType(toolTypes, "Y")) settings.top = clampNumber(toolTypeNumber(text));
        if (STRPTR text = FindToolType(toolTypes, "WIDTH")) settings.width = clampNumber(toolTypeNumber(text));
        if (STRPTR text = FindToolType(toolTypes, "HEIGHT")) settings.height = clampNumber(toolTypeNumber(text));
        if (FindToolType(toolTypes, "BACKDROP") != nullptr) settings.backdrop = 1;
        if (FindToolType(toolTypes, "FULLSCREEN") != nullptr) settings.fullScreen = 1;
        if (STRPTR text = FindToolType(toolTypes, "RED")) settings.clearRed = colourValue(toolTypeNumber(text));
        if (STRPTR text = FindToolType(toolTypes, "GREEN")) settings.clearGreen = colourValue(toolTypeNumber(text));
        if (STRPTR text = FindToolType(toolTypes, "BLUE")) settings.clearBlue = colourValue(toolTypeNumber(text));

        FreeDiskObject(icon);
    }
}
