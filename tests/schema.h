// Records checked against their JSON Schema (doc/record.schema.json) by an
// independent validator, Python's jsonschema.
#pragma once

#include <string>

// Why records cannot be checked here (no Python with jsonschema), or
// nullptr.
const char* cannotvalidate();

// "" when the JSON file at path is valid by the schema, else what the
// validator says is wrong.
std::string validate(const std::string& path);
