#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

// Undo and redo of the musician's gestures. A step is the whole state before a gesture (an
// encoder drag, a burst of wheel moves, a step toggle, a load ...): undoing puts it back and
// keeps the state it replaced for redo. Whatever changes the state outside a gesture (host
// automation, incoming MIDI) is not a step; it simply stays part of the state around it.
// Message thread only.
class UndoHistory : private juce::Timer
{
public:
    using Capture = std::function<juce::ValueTree()>;
    using Restore = std::function<void (const juce::ValueTree&)>;

    // `capture` takes the whole state now; `restore` puts a captured state back in place.
    UndoHistory (Capture capture, Restore restore);
    ~UndoHistory() override;

    static constexpr int maxSteps = 200;
    static constexpr int burstMs = 500;

    // A gesture for the life of the object: begun at once, ended when it goes (nothing when
    // there is no history).
    class Gesture
    {
    public:
        Gesture (UndoHistory* h, const juce::String& label) : history (h)
        {
            if (history != nullptr)
                history->begin (label);
        }
        Gesture (UndoHistory& h, const juce::String& label) : Gesture (&h, label) {}
        ~Gesture()
        {
            if (history != nullptr)
                history->end();
        }

    private:
        UndoHistory* history;
        JUCE_DECLARE_NON_COPYABLE (Gesture)
    };

    // A gesture, named for the menu ("DENSITY T1"): the state at the outermost begin against
    // the state at its end; no change, no step. Nested begins belong to the outer gesture.
    void begin (const juce::String& label);
    void end();
    // One of a burst of small moves (the wheel): the first begins a gesture, which ends once
    // `burstMs` pass without another with the same label.
    void touch (const juce::String& label);
    // Ends an open burst now (before an undo, and by tests).
    void endBurst();

    bool canUndo() const { return ! done.empty(); }
    bool canRedo() const { return ! undone.empty(); }
    juce::String undoLabel() const { return canUndo() ? done.back().label : juce::String(); }
    juce::String redoLabel() const { return canRedo() ? undone.back().label : juce::String(); }
    // False when there is nothing to undo (or redo).
    bool undo();
    bool redo();
    // A new project: nothing before it can be undone.
    void clear();
    int size() const { return (int) done.size(); }

    // Told after every change of what can be undone or redone.
    std::function<void()> onChange;

private:
    struct Step
    {
        juce::String label;
        juce::ValueTree state; // before the gesture on the undo list, after it on the redo list
    };

    void timerCallback() override;
    void changed();
    // Puts back the newest state of `from` and keeps the state it replaced on `to`.
    bool step (std::vector<Step>& from, std::vector<Step>& to);

    Capture capture;
    Restore restore;
    std::vector<Step> done, undone;
    int depth = 0;
    juce::ValueTree openState;
    juce::String openLabel, burstLabel;
    bool restoring = false;
};
