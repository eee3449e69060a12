// The in-process property table that stands in for the system-property service
// on builds other than Android (tests fill it). Not exported.
#ifndef KEM_SUPPORT_PROPERTY_TABLE_H
#define KEM_SUPPORT_PROPERTY_TABLE_H

namespace kem {

// Sets or replaces a property; an empty value removes it. Values are cut to
// KEM_PROPERTY_VALUE_MAX - 1 characters. False when name is empty or too long
// (31 characters at most) or the table (64 entries) is full.
bool property_table_set(const char* name, const char* value);
// Removes every property.
void property_table_clear();

}  // namespace kem

#endif
