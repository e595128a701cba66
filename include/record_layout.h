// The compile-time check of a record that another party lays out for itself (a host across the
// plug-in boundary, a caller of the exported functions): each field's offset and its width in
// bytes, in one line per field. A width of its own catches a field widened into the padding behind
// it, which keeps every offset and the record's size: a party that fills the record itself would
// have that padding read as part of the field.
#pragma once

#include <cstddef>

#define RECORD_FIELD_AT(type, field, offset, width)                                                                    \
    static_assert(offsetof(type, field) == (offset) && sizeof(type::field) == (width), #type "." #field)
