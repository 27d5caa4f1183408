#pragma once
// Qt's own texts (the Yes and No of a question, the file dialogs' labels)
// follow the program's language, not the system's. UI thread only.

namespace loopsmith {

// Swaps in Qt's translation for language `number` (1 English ... 7
// Japanese); English, or a translation that is not installed, leaves Qt's
// built-in English texts.
void UseQtTexts(int number);

}  // namespace loopsmith
