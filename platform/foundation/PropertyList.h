#pragma once
// Our property lists (Info.plist, the platform clients' settings files) are
// JSON documents that hold one object. Reading one gives that object, or a
// one-line reason that names the file and, where its text is not JSON, the
// line and column (1-based; columns count bytes). A UTF-8 byte-order mark
// before the JSON is skipped, and is not counted.
#include <filesystem>
#include <string>

#include "Result.h"
#include "Value.h"

class PropertyList {
public:
    // The object in the file at `path`; a failure when the file cannot be
    // read, is not one JSON value (only space may follow it) or holds no object.
    static host::Result<host::Object> read(const std::filesystem::path& path);
};
