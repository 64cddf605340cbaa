#include "engine/UndoHistory.h"

UndoHistory::UndoHistory (Capture c, Restore r) : capture (std::move (c)), restore (std::move (r)) {}

UndoHistory::~UndoHistory()
{
    stopTimer();
}

void UndoHistory::begin (const juce::String& label)
{
    if (restoring)
        return;
    if (depth++ > 0)
        return;
    openLabel = label;
    openState = capture();
}

void UndoHistory::end()
{
    if (restoring || depth == 0 || --depth > 0)
        return;
    const auto before = std::move (openState);
    openState = {};
    if (! before.isValid() || before.isEquivalentTo (capture()))
        return;
    done.push_back ({ openLabel, before });
    if ((int) done.size() > maxSteps)
        done.erase (done.begin());
    undone.clear();
    changed();
}

void UndoHistory::touch (const juce::String& label)
{
    if (restoring)
        return;
    if (burstLabel.isNotEmpty() && burstLabel != label)
        endBurst();
    if (burstLabel.isEmpty())
    {
        burstLabel = label;
        begin (label);
    }
    startTimer (burstMs);
}

void UndoHistory::endBurst()
{
    stopTimer();
    if (burstLabel.isEmpty())
        return;
    burstLabel.clear();
    end();
}

void UndoHistory::timerCallback()
{
    endBurst();
}

bool UndoHistory::undo()
{
    endBurst();
    while (depth > 0) // a gesture still open (a key pressed mid-drag) ends here
        end();
    if (done.empty())
        return false;
    auto step = std::move (done.back());
    done.pop_back();
    const auto now = capture();
    restoring = true;
    restore (step.state);
    restoring = false;
    undone.push_back ({ step.label, now });
    changed();
    return true;
}

bool UndoHistory::redo()
{
    endBurst();
    while (depth > 0)
        end();
    if (undone.empty())
        return false;
    auto step = std::move (undone.back());
    undone.pop_back();
    const auto now = capture();
    restoring = true;
    restore (step.state);
    restoring = false;
    done.push_back ({ step.label, now });
    changed();
    return true;
}

void UndoHistory::clear()
{
    stopTimer();
    burstLabel.clear();
    depth = 0;
    openState = {};
    const bool had = ! done.empty() || ! undone.empty();
    done.clear();
    undone.clear();
    if (had)
        changed();
}

void UndoHistory::changed()
{
    if (onChange)
        onChange();
}
