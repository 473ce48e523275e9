#pragma once
#include "job/FormDictionary.h"

#include <QString>

// The job window's two forms as the checker sees them: controls found by name, one property each.
// The window implements it over its widgets; the checker never touches a widget.
class CheckerForm {
public:
    virtual ~CheckerForm() = default;
    virtual bool checked(const QString& checkBox) const = 0;          // a check box's Value
    virtual QString text(const QString& editField) const = 0;         // an edit field's Text
    virtual int listIndex(const QString& popupMenu) const = 0;        // a popup menu's row; -1 when none is selected
    virtual FormDictionary& dictionary(const QString& optionBox) = 0; // an option box's Dic
};
