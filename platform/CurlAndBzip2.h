#pragma once
// The headers of libcurl and libbz2, the one way the program includes them. A target that links
// bzip2 alone (the file formats) sees no curl headers and gets bzip2's only.
//
// On Windows both ask for <windows.h> (curl through <winsock2.h> and <ws2tcpip.h>, bzip2 for
// its calling convention), whose macros and declarations clash with this program's own names
// (MB_OK, ERROR_*, GetLastError, HWND, MessageBox, DeleteFile, ...). Here the three system
// headers are marked as already read while curl's and bzip2's are, and the few names those two
// need come from the toolchain's small socket headers, which declare nothing else: the socket
// handle, the address and the descriptor set, socklen_t, and bzip2's WINAPI.

#include <cstdio>

#if defined(_WIN32)
// The socket handle's header comes before the headers that use it.
// clang-format off
#define WINAPI __stdcall
#include <_bsd_types.h>
#include <basetsd.h>
#include <psdk_inc/_socket_types.h>
#include <psdk_inc/_fd_types.h>
#include <psdk_inc/_ip_types.h>
// clang-format on
using socklen_t = int;

#define _WINDOWS_
#define _WINSOCK2API_
#define _WINSOCKAPI_
#define _WS2TCPIP_H_

#include <bzlib.h>
#if __has_include(<curl/curl.h>)
#include <curl/curl.h>
#endif

#undef WINAPI
#undef _WS2TCPIP_H_
#undef _WINSOCKAPI_
#undef _WINSOCK2API_
#undef _WINDOWS_
#else
#include <bzlib.h>
#if __has_include(<curl/curl.h>)
#include <curl/curl.h>
#endif
#endif
