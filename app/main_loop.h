// The top of the dialogue: the main loop, the property menu and its lookup.
#pragma once

#include <cstdint>

// One row of the property menu: the text starts with the row's key, followed
// by the description (which begins with a space); the handler asks for the
// property's parameters and runs the search, returning 0 when the run
// completed and 1 after "Illegal input" or "Not enough memory".
struct MenuEntry {
  const char* text;
  int32_t (*handler)();
};

// The sixteen properties in key order, then a row of two nulls.
extern const MenuEntry PropertyMenu[17];

// Runs pass after pass until the user answers the menu with no key; returns -1 then.
int32_t RunDialogue();

// Shows the menu, reads the choice and runs its row: -1 when the choice is no
// key, else the handler's result.
int32_t ShowMenuAndRun(const MenuEntry* menu);

// The index of the first row whose text starts with key, or -1.
int32_t FindMenuKey(char key, const MenuEntry* menu);
