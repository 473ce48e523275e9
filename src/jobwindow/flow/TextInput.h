#pragma once
#include "job/JobCodes.h"
#include "jobwindow/layout/TextInputLayout.h"

#include <QString>
#include <functional>

// The rename prompt: asks for a new name, the part before the extension selected. It is placed on the
// screen, centred horizontally on the primary screen, and is as wide as its longer text needs (at most 600
// pixels). Every question is a new prompt; it deletes itself once it has closed.
class TextInput : public TextInputLayout {
    Q_OBJECT
public:
    static constexpr int kOK = RenameAnswer::kRenamed;
    static constexpr int kSkip = RenameAnswer::kSkipFile;

    explicit TextInput(QWidget* parent = nullptr);

    QString Message;
    int DefaultSelectionLength = 0;
    int DefaultSelectionStart = 0;
    int Result = 0;   // kOK or kSkip once a button was pressed
    QString NewValue; // the field's text when the prompt closed

    // Shows the prompt modal to its window with value in the field, and returns at once. done runs once, on
    // the GUI thread, when the prompt closes: with the answer and the field's text (closing it otherwise is
    // "Skip File").
    void ShowIt(const QString& value, std::function<void(int result, const QString& value)> done);

    void BOK_Action();
    void BSkip_Action();

    // The prompt's width for its two texts: the wider one at the prompt's text size plus 60, at most 600, and
    // never below the prompt's minimum.
    static int widthFor(const QString& message, const QString& value);

protected:
    void reject() override; // Escape and closing the window: "Skip File"
};
