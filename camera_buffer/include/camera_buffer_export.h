// Marks what the shared library exports. The library is built with hidden
// visibility, so a name without this mark stays inside it.
#ifndef CAMERA_BUFFER_EXPORT_H
#define CAMERA_BUFFER_EXPORT_H

#define CAMERA_BUFFER_EXPORT __attribute__((visibility("default")))

#endif
