// The top of the dialogue: the main loop, the property menu and its lookup.
#pragma once

#include <cstdint>

#include "search/properties.h"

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

// One parameter of a property: its prompt in the dialogue, its option name on
// the command line, the field of PropertyParameters it sets, and the smallest
// value accepted: `minimum`, or with atLeastFirst the value of `first`.
struct PropertyParameter {
  const char* prompt;  // null: no parameter
  const char* option;
  int32_t PairParameters::*field;
  int32_t minimum;
  bool atLeastFirst;
};

// What the handler of a menu row needs: the predicate and the parameters
// asked before the run, in order.
struct PropertyRow {
  PairPredicate predicate;
  PropertyParameter parameters[2];
};

// The rows of PropertyMenu's sixteen properties, in the same order.
extern const PropertyRow PropertyRows[16];

// The smallest value the parameter accepts, given the values stored so far
// (for atLeastFirst: after `first`).
int32_t SmallestAccepted(const PropertyParameter& parameter, const PairParameters& values);

// Runs pass after pass until the user answers the menu with no key; returns -1 then.
int32_t RunDialogue();

// Shows the menu, reads the choice and runs its row: -1 when the choice is no
// key, else the handler's result.
int32_t ShowMenuAndRun(const MenuEntry* menu);

// The index of the first row whose text starts with key, or -1.
int32_t FindMenuKey(char key, const MenuEntry* menu);
