// The requester of the start-up failures: a title, a body text and one
// button, on the default public screen.
#include "app/lifecycle.h"
#include "intuition.h"

void showRequester(CONST_STRPTR text, CONST_STRPTR gadgets) {
    EasyStruct easy{};
    // The structure's size as the requester service knows it: five 32-bit
    // fields. Our EasyStruct holds native pointers and is larger on a 64-bit
    // machine; the requester service does not read this field.
    easy.es_StructSize = 20;
    easy.es_Flags = 0;
    easy.es_Title = "AmigaAMP Plugin";
    easy.es_TextFormat = text;
    easy.es_GadgetFormat = gadgets;
    EasyRequestArgs(nullptr, &easy, nullptr, nullptr);
}
