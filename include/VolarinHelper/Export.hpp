// Symbol visibility of the VolarinHelper shared library.
#pragma once

#if defined(VOLARINHELPER_STATIC)
#define VOLARINHELPER_API
#elif defined(_WIN32)
#if defined(VOLARINHELPER_BUILDING)
#define VOLARINHELPER_API __declspec(dllexport)
#else
#define VOLARINHELPER_API __declspec(dllimport)
#endif
#else
#define VOLARINHELPER_API __attribute__((visibility("default")))
#endif
