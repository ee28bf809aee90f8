// Which calculator serves each format code: (code, calculator, unit parameter).
// The registry and the benchmarks expand this one table.
#ifndef CAMERA_BUFFER_IMAGE_FORMAT_FORMAT_CALCULATOR_TABLE_H
#define CAMERA_BUFFER_IMAGE_FORMAT_FORMAT_CALCULATOR_TABLE_H

#include "image_format/compressed_calculators.h"
#include "image_format/plane_calculators.h"
#include "image_format/raw_calculators.h"

// clang-format off
#define IMAGE_FORMAT_CALCULATORS(ROW)                  \
    ROW(257, Plain_C, 1)                               \
    ROW(259, Plain_C, 1)                               \
    ROW(261, Simple_C, 4)                              \
    ROW(262, Simple_C, 4)                              \
    ROW(263, Simple_C, 4)                              \
    ROW(266, Simple_C, 4)                              \
    ROW(774, Simple_C, 4)                              \
    ROW(264, Simple_C, 3)                              \
    ROW(265, Simple_C, 8)                              \
    ROW(267, Simple_C, 2)                              \
    ROW(273, Simple_C, 2)                              \
    ROW(773, Simple_C, 2)                              \
    ROW(277, Simple_C, 1)                              \
    ROW(801, Simple_C, 6)                              \
    ROW(269, Yuv420SP_C, 1)                            \
    ROW(281, Yuv420SP_C, 1)                            \
    ROW(513, Yuv420SP_C, 1)                            \
    ROW(796, Yuv420SP_C, 1)                            \
    ROW(797, Yuv420SP_2X_Y8_C, 1)                      \
    ROW(770, Yuv420SP_10Bits_C, 2)                     \
    ROW(771, Yuv420SP_10Bits_C, 2)                     \
    ROW(271, Yuv420P_C, 1)                             \
    ROW(514, Yuv420P_C, 1)                             \
    ROW(278, Y16_C, 2)                                 \
    ROW(792, Y8_Ext_1_6_C, 1)                          \
    ROW(793, Y8_Ext_2_0_C, 1)                          \
    ROW(769, Plain_C, 1)                               \
    ROW(274, Raw16_C, 2)                               \
    ROW(276, Raw16_C, 2)                               \
    ROW(798, Raw16_C, 2)                               \
    ROW(782, Raw16_C, 2)                               \
    ROW(783, Raw16_C, 2)                               \
    ROW(784, Raw16_C, 2)                               \
    ROW(775, Yuv422I_Plus_1_4_C, 2)                    \
    ROW(772, Yuv420SP_10Bits_Plus_1_16_C, 2)           \
    ROW(776, Yuv422I_10Bits_Plus_1_16_C, 2)            \
    ROW(777, Yuv422I_10Bits_Uncomp_Plus_1_16_C, 2)     \
    ROW(809, Yuv420SP_10Bits_Uncomp_Plus_1_16_C, 2)    \
    ROW(794, Packed_C, 1)                              \
    ROW(799, Packed_C, 1)                              \
    ROW(795, Packed_C, 1)                              \
    ROW(800, Packed_C, 1)                              \
    ROW(778, RawComp_C, 2)                             \
    ROW(779, RawComp_C, 2)                             \
    ROW(780, RawComp_C, 2)                             \
    ROW(781, RawComp_C, 2)                             \
    ROW(785, Fbcd_Raw_C, 2)                            \
    ROW(786, Fbcd_Raw_C, 2)                            \
    ROW(787, Fbcd_Raw_C, 2)                            \
    ROW(788, Fbcd_C, 2)                                \
    ROW(789, Fbcd_Plus_C, 2)                           \
    ROW(790, Fbcd_Plus_C, 2)                           \
    ROW(791, Fbcd_Plus_C, 2)
// clang-format on

#endif
