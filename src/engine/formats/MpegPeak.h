// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class Mp3Controller;

// The largest absolute sample value over every frame and every channel of
// the controller's stream, decoded in floating point (1.0 is full scale, and
// a loud stream may pass it). False when nothing could be decoded.
bool MeasureMpegPeak(Mp3Controller& controller, double& peak);
