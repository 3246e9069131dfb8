// Everything VolarinHelper offers.
#pragma once

#include <VolarinHelper/Device.hpp>
#include <VolarinHelper/Enums.hpp>
#include <VolarinHelper/Exceptions.hpp>
#include <VolarinHelper/IDisposable.hpp>
#include <VolarinHelper/Limits.hpp>
#include <VolarinHelper/ScannerLibrary.hpp>
#include <VolarinHelper/Types.hpp>
#include <VolarinHelper/Version.hpp>
