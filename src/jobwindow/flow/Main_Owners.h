#pragma once
// The window's answers to the checker and to its two tree lists: owners that cannot be the window itself.
#include "components/KTTreeListBox.h"
#include "jobwindow/flow/Main.h"

namespace Main {

// The checker asks for its window by another type than the preview and result stages do.
class Main::CheckerOwner : public Mr_CheckerClass::Events {
public:
    explicit CheckerOwner(Main& w) : m_w(w) {}
    void CheckStarted() override { m_w.Mr_Checker_CheckStarted(); }
    void CheckDone(std::shared_ptr<QLWorkUnitClass> wu) override { m_w.Mr_Checker_CheckDone(std::move(wu)); }
    void CheckFailed(const QString& message, std::shared_ptr<QLWorkUnitClass> wu) override
    {
        m_w.Mr_Checker_CheckFailed(message, std::move(wu));
    }
    bool UserConfirmed(const QString& message, const QString& explanation) override
    {
        return m_w.Mr_Checker_UserConfirmed(message, explanation);
    }
    void UserAcknowledges(const QString& message, const QString& explanation) override
    {
        m_w.Mr_Checker_UserAcknowledges(message, explanation);
    }
    CheckerForm* WhoIsMyDaddy() override { return &m_w; }

private:
    Main& m_w;
};

class Main::PreviewListEvents : public KTTreeListBox::Events {
public:
    explicit PreviewListEvents(KTTreeListBox* list) : m_list(list) {}
    void EnterValueFromTree(int, int column, QString& value) override
    {
        if (column == 1)
            value = previewSizeText(value);
    }
    void ValidTreeWasAdded() override { m_list->setRowExpanded(0, true); }

private:
    KTTreeListBox* m_list;
};

class Main::ResultListEvents : public KTTreeListBox::Events {
public:
    explicit ResultListEvents(KTTreeListBox* list) : m_list(list) {}
    void ValidTreeWasAdded() override { m_list->setRowExpanded(0, true); }

private:
    KTTreeListBox* m_list;
};

} // namespace Main
