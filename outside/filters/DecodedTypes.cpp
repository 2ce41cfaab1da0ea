/*
 * Builds the output media types the decoding side offers: an uncompressed picture type, YV12 or
 * RGB32, and interleaved 16-bit PCM. Each function replaces the whole CMediaType and returns false
 * only when its format block cannot be allocated.
 */
#include "DecodedTypes.h"

#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/MediaType.h"

namespace filters {

bool picture_type(PictureFormat format, const DecoderSetup& setup, CMediaType& type)
{
    type = CMediaType(MEDIATYPE_Video);
    type.SetSubtype(format == PictureFormat::YV12 ? &MEDIASUBTYPE_YV12 : &MEDIASUBTYPE_RGB32);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (vih == nullptr) return false;
    *vih = {};
    vih->AvgTimePerFrame = setup.frame_time;
    BITMAPINFOHEADER& bmi = vih->bmiHeader;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = setup.width;
    bmi.biHeight = setup.height;
    bmi.biPlanes = 1;
    bmi.biBitCount = format == PictureFormat::YV12 ? 12 : 32;
    // Compression 0 marks plain uncompressed RGB.
    bmi.biCompression = format == PictureFormat::YV12 ? MAKEFOURCC('Y', 'V', '1', '2') : 0;
    // The size comes from a temporary PictureConverter, so the type announces exactly the bytes a
    // converter of that format and size writes.
    bmi.biSizeImage = static_cast<DWORD>(PictureConverter(format, setup.width, setup.height).image_size());
    type.SetSampleSize(bmi.biSizeImage);
    return true;
}

bool sound_type(int sample_rate, int channels, CMediaType& type)
{
    type = CMediaType(MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_PCM);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wfe = reinterpret_cast<WAVEFORMATEX*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (wfe == nullptr) return false;
    *wfe = {};
    // Format tag 1 is plain PCM. With 2 channels at 48000 Hz, the block align is 4 and the average
    // rate is 192000 bytes a second.
    wfe->wFormatTag = 1;
    wfe->nChannels = static_cast<WORD>(channels);
    wfe->nSamplesPerSec = static_cast<DWORD>(sample_rate);
    wfe->wBitsPerSample = 16;
    wfe->nBlockAlign = static_cast<WORD>(channels * 2);
    wfe->nAvgBytesPerSec = wfe->nSamplesPerSec * wfe->nBlockAlign;
    // The sample size is one block, which is one sample frame.
    type.SetSampleSize(wfe->nBlockAlign);
    return true;
}

}
