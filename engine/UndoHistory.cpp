/*
 * Keeps undo steps as whole captured states. begin and end bracket a gesture with a depth count,
 * and touch turns a timed burst into one gesture. step moves states between the done and undone
 * lists, while the restoring flag stops the restore's own changes from opening gestures.
 */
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
    // An empty capture or an unchanged state adds no step.
    if (! before.isValid() || before.isEquivalentTo (capture()))
        return;
    done.push_back ({ openLabel, before });
    // Past maxSteps the oldest step is dropped, and any new step empties the redo list.
    if ((int) done.size() > maxSteps)
        done.erase (done.begin());
    undone.clear();
    changed();
}

void UndoHistory::touch (const juce::String& label)
{
    if (restoring)
        return;
    // A different label ends the running burst, so a move on another control starts its own step.
    if (burstLabel.isNotEmpty() && burstLabel != label)
        endBurst();
    if (burstLabel.isEmpty())
    {
        burstLabel = label;
        begin (label);
    }
    // Each touch restarts the timer; burstMs without another touch ends the burst through
    // timerCallback.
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
    return step (done, undone);
}

bool UndoHistory::redo()
{
    return step (undone, done);
}

bool UndoHistory::step (std::vector<Step>& from, std::vector<Step>& to)
{
    endBurst();
    while (depth > 0) // a gesture still open (a key pressed mid-drag) ends here
        end();
    if (from.empty())
        return false;
    auto taken = std::move (from.back());
    from.pop_back();
    // The state being replaced is captured before the restore, so the opposite list can return to
    // it.
    const auto now = capture();
    restoring = true;
    restore (taken.state);
    restoring = false;
    to.push_back ({ taken.label, now });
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
