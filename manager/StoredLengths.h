// What an item's texts may hold: the database would cut a longer text to
// its field's size without a word, so the forms refuse to save it instead,
// naming the field and its limit and keeping what the author typed.
#pragma once

#include <QString>

#include "manager/HelpItem.h"

namespace orrivane::manager {

// Raises "<Field> is <n> characters long, more than the <Limit> it can
// hold; <Outcome>." when Text is longer than Limit.
void RequireFits(const char* Field, const QString& Text, int Limit, const char* Outcome);

// RequireFits for the title, path and content of Item, with the outcome
// "nothing was saved".
void RequireItemFits(const THelpItem& Item);

}  // namespace orrivane::manager
