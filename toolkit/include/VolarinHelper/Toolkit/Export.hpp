// Symbol visibility of the VolarinHelperToolkit shared library.
#pragma once

#if defined(VOLARINHELPER_STATIC)
#define VOLARINHELPER_TOOLKIT_API
#elif defined(_WIN32)
#if defined(VOLARINHELPER_TOOLKIT_BUILDING)
#define VOLARINHELPER_TOOLKIT_API __declspec(dllexport)
#else
#define VOLARINHELPER_TOOLKIT_API __declspec(dllimport)
#endif
#else
#define VOLARINHELPER_TOOLKIT_API __attribute__((visibility("default")))
#endif
