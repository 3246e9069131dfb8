// The capture toolkit: waiting, auto-capture, quality, image files, minutiae, their records and
// matching, on top of Device.
#pragma once

#include <VolarinHelper/Toolkit/AutoCapture.hpp>
#include <VolarinHelper/Toolkit/Drawing.hpp>
#include <VolarinHelper/Toolkit/Formats.hpp>
#include <VolarinHelper/Toolkit/Gallery.hpp>
#include <VolarinHelper/Toolkit/Image.hpp>
#include <VolarinHelper/Toolkit/Matching.hpp>
#include <VolarinHelper/Toolkit/Minutiae.hpp>
#include <VolarinHelper/Toolkit/Quality.hpp>
#include <VolarinHelper/Toolkit/Templates.hpp>
#include <VolarinHelper/Toolkit/Wait.hpp>
#include <VolarinHelper/Toolkit/Wsq.hpp>
