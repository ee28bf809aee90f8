/*
 * Builds the geometry record in three ways: from a whole buffer's description, from a region cut
 * out of a parent, or from bare dimensions and a format. Only the first and last raise a zero
 * width or height to 1. Fields a constructor does not list keep the zero defaults of the class.
 */
#include "image_property.h"

namespace HalCamera {
namespace {
uint32_t AtLeastOne(uint32_t value)
{
    return value == 0 ? 1 : value;
}
}  // namespace

// offsetVec starts empty, since CameraBufInfo has no accessor for it.
ImageProperty::ImageProperty(const CameraBufInfo& info)
    : width(AtLeastOne(info.GetWidth())),
      height(AtLeastOne(info.GetHeight())),
      format(info.GetFormat()),
      size(info.GetSize()),
      stride(info.GetStride()),
      byteStride(info.GetByteStride()),
      uStride(info.GetUStride()),
      vStride(info.GetVStride()),
      uOffset(info.GetUOffset()),
      vOffset(info.GetVOffset()),
      internalFormat(info.GetInternalFormat()),
      quzoBlockType(info.GetQuzoBlockType()),
      quzoHeaderYAddr(info.GetQuzoHeaderYAddr()),
      quzoHeaderYOffset(info.GetQuzoHeaderYOffset()),
      quzoHeaderYStride(info.GetQuzoHeaderYStride()),
      quzoPayloadYAddr(info.GetQuzoPayloadYAddr()),
      quzoPayloadYOffset(info.GetQuzoPayloadYOffset()),
      quzoPayloadYStride(info.GetQuzoPayloadYStride()),
      quzoHeaderCAddr(info.GetQuzoHeaderCAddr()),
      quzoHeaderCOffset(info.GetQuzoHeaderCOffset()),
      quzoHeaderCStride(info.GetQuzoHeaderCStride()),
      quzoPayloadCAddr(info.GetQuzoPayloadCAddr()),
      quzoPayloadCOffset(info.GetQuzoPayloadCOffset()),
      quzoPayloadCStride(info.GetQuzoPayloadCStride()),
      quzoScramble(info.GetQuzoScramble())
{
}

// Width and height are taken unchanged, so a 0 stays 0 here. internalFormat and the quzo fields
// are not inherited: they stay 0 even when the parent's are set.
ImageProperty::ImageProperty(const CameraBufInfo& parent, const InputBufInfo& region)
    : width(region.width),
      height(region.height),
      format(region.format),
      size(region.size),
      stride(region.stride),
      byteStride(parent.GetByteStride()),
      uStride(parent.GetUStride()),
      vStride(parent.GetVStride()),
      uOffset(parent.GetUOffset()),
      vOffset(parent.GetVOffset())
{
}

ImageProperty::ImageProperty(uint32_t width, uint32_t height, uint32_t format)
    : width(AtLeastOne(width)), height(AtLeastOne(height)), format(format)
{
}

}  // namespace HalCamera
