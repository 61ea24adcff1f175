#pragma once
// Resource lookup in the program's own module, shaped like the Windows calls that the
// system's units make. The module's container is read from the end of the running executable
// (/proc/self/exe) on first use; a program without a container has no resources, and a
// corrupt one is reported once on stderr and treated the same way. A string-table row is
// an RT_STRING entry named by its row id whose payload is the text in UTF-16LE.

#include "ResourceContainer.h"

#include <cstdint>

struct ResourceModule;
using HINSTANCE = const ResourceModule*;
using HMODULE = HINSTANCE;
using HRSRC = const ResourceEntry*;
using HGLOBAL = const ResourceEntry*;

// The running program's module.
HINSTANCE MainInstance();

HRSRC FindResource(HMODULE module, const ResourceName& name, std::uint16_t type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
const void* LockResource(HGLOBAL loaded);
std::uint32_t SizeofResource(HMODULE module, HRSRC resource);
bool FreeResource(HGLOBAL loaded);

// Row `id` of the string table; the empty text when the row is missing.
UnicodeString LoadStr(int id);
