/* How the functions of the two device libraries are exported and called, so
 * that a pair built elsewhere to the same C interface can stand in for ours.
 * Linux: default visibility, the platform's one convention. Windows: each
 * library exports its functions under their plain names; 64-bit Windows has
 * one convention, 32-bit Windows uses __stdcall unless the build chooses
 * __cdecl (VARKEL_DEVICE_CDECL), and the tool must be built with the same
 * choice as the libraries it loads. */
#ifndef VARKEL_DEVICE_ABI_H
#define VARKEL_DEVICE_ABI_H

#if defined(_WIN32)
#if defined(_WIN64) || defined(VARKEL_DEVICE_CDECL)
#define VARKEL_DEVICE_CALL
#else
#define VARKEL_DEVICE_CALL __stdcall
#endif
#define VARKEL_DEVICE_EXPORT __declspec(dllexport)
#define VARKEL_DEVICE_IMPORT
#else
#define VARKEL_DEVICE_CALL
#define VARKEL_DEVICE_EXPORT __attribute__((visibility("default")))
#define VARKEL_DEVICE_IMPORT __attribute__((visibility("default")))
#endif

#endif
