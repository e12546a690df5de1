// The program's version string.
#pragma once

const char* programVersionString();
