#pragma once

#include <QString>

struct PhotoSource;

// The name proposed for a file saved beside the open photo: in the photo's
// folder, its name without the last suffix ("Untitled" for pasted or dropped
// data) followed by `ending`.
QString besidePhoto(const PhotoSource& source, const QString& ending);
