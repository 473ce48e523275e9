#pragma once
#include "job/StageFrame.h"
#include "job/StageOwner.h"
#include "platform/Text.h"

#include <QString>
#include <memory>
#include <span>

// A stage's two tables of named texts: its own ("Mr_CopyClass." + name), which hold the frame's texts
// (kUserCancelled, kNoValidWorkUnit, the "says" prefix and, for stages that ask for their window, kNoParent),
// and its step captions ("kCopy." + name).
struct StageTexts {
    std::span<const NamedText> texts;
    const char* textPrefix; // "Mr_CopyClass."
    const char* saysName;   // "kMrCopySays"
    std::span<const NamedText> captions;
    const char* captionPrefix; // "kCopy."
};

// What every stage class shares around its steps: the owner that answers its events (the job window; a scripted
// owner in tests and the runner), the run's start, done and failed events raised through it, and the lookup of
// its named texts. OwnerEvents is the stage's owner interface (the name Events is taken by the thread's own).
template <class OwnerEvents> class Stage : public StageFrame {
public:
    // Safe while a run goes on: takes effect from the next event.
    void setOwner(OwnerEvents* owner)
    {
        m_owner = owner;
        setThreadOwner(owner);
    }

    // The stage's named text and step caption, with their defaults.
    QString Text(const char* name) const { return namedText(m_texts.texts, m_texts.textPrefix, name); }
    QString Caption(const char* name) const { return namedText(m_texts.captions, m_texts.captionPrefix, name); }

protected:
    // The run frame's events of this stage. A null done event: the stage raises it itself, later.
    struct RunEvents {
        bool (OwnerEvents::*start)();
        void (OwnerEvents::*done)(std::shared_ptr<QLWorkUnitClass>);
        void (OwnerEvents::*failed)(const QString&, std::shared_ptr<QLWorkUnitClass>);
    };

    Stage(OwnerEvents* owner, const StageTexts& texts, const RunEvents& events)
        : StageFrame(owner, QString::fromLatin1(texts.textPrefix).chopped(1), QString::fromLatin1(texts.saysName),
                     namedTextDefault(texts.texts, texts.saysName), namedTextDefault(texts.texts, "kNoValidWorkUnit"),
                     namedTextDefault(texts.texts, "kNoParent")),
          m_owner(owner), m_texts(texts), m_events(events)
    {
    }

    // Raises one of the owner's events with the arguments as raise() does (the pause gate and the stop rule hold);
    // with no owner, nobody's answer: False, 0 or null.
    template <class R, class... Params, class... Args> R raiseEvent(R (OwnerEvents::*event)(Params...), Args&&... args)
    {
        return raise([&] { return m_owner.call(event, std::forward<Args>(args)...); });
    }
    // A Boolean event under the cancel rule: an answer True fails the stage with "User cancelled.".
    template <class... Params, class... Args> bool cancelledBy(bool (OwnerEvents::*event)(Params...), Args&&... args)
    {
        return cancelled(raiseEvent(event, std::forward<Args>(args)...));
    }

    bool raiseStartEvent() override { return raiseEvent(m_events.start); }
    void raiseDoneEvent(const std::shared_ptr<QLWorkUnitClass>& wu) override
    {
        if (m_events.done)
            raiseEvent(m_events.done, wu);
    }
    void raiseFailedEvent(const QString& message, const std::shared_ptr<QLWorkUnitClass>& wu) override
    {
        m_owner.call(m_events.failed, message, wu);
    }

    StageOwner<OwnerEvents> m_owner;

private:
    StageTexts m_texts;
    RunEvents m_events;
};
