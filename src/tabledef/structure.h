// Parsing of the caller's table description texts: the structure string (fields in record
// order) and the index list (Abal indexes and their member fields), plus the name lookups the
// rest of the library uses on the resulting lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tabledef/TableDef.h"

// Grammar limits of one field description and of its tokens (characters, terminator excluded).
constexpr size_t kMaxDescriptionLength = 1999;
constexpr size_t kMaxNameTokenLength = 99;   // nome and 4sql
constexpr size_t kMaxShortTokenLength = 11;  // tipo, len, keyo
// The last token of a description is taken to this many bytes.
constexpr size_t kLastTokenBytes = 5;
// A definition whose record would grow beyond this is refused: no Abal record comes near it,
// and it keeps every offset and length sum far from 32-bit overflow.
constexpr int64_t kMaxRecordLength = 0x7FFFFFF;

// Takes the token before the next separator from cursor. Found: out gets the token, cursor
// moves past the separator, result 0. Not found: out gets at most kLastTokenBytes bytes of
// the remaining text, cursor becomes null, result 1 (also for a null cursor, with out empty).
int splitToken(const char*& cursor, char separator, std::string& out);

// Case-insensitive lookups; nullptr when nothing matches, the name is empty or null.
// findField matches the server spelling (sqlName) or the Abal name.
FieldDef* findField(std::vector<FieldDef>& list, const char* name);
const FieldDef* findField(const std::vector<FieldDef>& list, const char* name);
// By name only: IndexDef lists, and FieldDef lists by Abal name.
IndexDef* findIndex(std::vector<IndexDef>& list, const char* name);
FieldDef* findIndex(std::vector<FieldDef>& list, const char* name);
const FieldDef* findIndex(const std::vector<FieldDef>& list, const char* name);

// Parses an index list into out (emptied first). Pieces made only of separators are skipped.
void parseIndexList(const char* indici, std::vector<IndexDef>& out);

// Type code of a tipo token; 4 for anything unknown.
int32_t fieldTypeFromToken(const std::string& token);

// The open's preparation of a structure string: blanks trimmed from both ends, the last
// character must be ";" or "," and becomes ",". False (text unusable) otherwise.
bool prepareStructureString(std::string& struttura);
