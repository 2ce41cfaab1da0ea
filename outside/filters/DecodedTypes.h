#pragma once
// The media types of what our decoding gives: pictures at the stream's size
// (YV12 or RGB32) and interleaved 16-bit PCM.

#include "CodecTable.h"
#include "PictureConverter.h"

class CMediaType;

namespace filters {

// False when the format block cannot be made.
bool picture_type(PictureFormat format, const DecoderSetup& setup, CMediaType& type);
bool sound_type(int sample_rate, int channels, CMediaType& type);

}
