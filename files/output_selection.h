// The choice of the a-file at the start of a run: asks for a name on the
// console, resolves it next to the program and opens the file emptied, or
// leaves the object closed when the user wants none or the file cannot be used.
#pragma once

#include <cstdint>
#include <string>

#include "files/ka_file.h"

class cInputStream;

// Asks on the console and reads the answer from the shared input stream. Returns 0.
int32_t SelectOutputFiles(cKaFile& file);
// The same, reading the answer from input.
int32_t SelectOutputFilesFrom(cKaFile& file, cInputStream& input);

// The same for a name given without the prompt (the word the user would have
// typed): the file is forgotten, the name derived and the file opened
// emptied. Returns 1 when the run has what was asked for (the file open, or
// no file wanted), 0 when a named file cannot be used (after its box).
int32_t SelectOutputFileNamed(cKaFile& file, const std::string& word);
