/*
 * Runs submitted tasks on GLib's default main context, one per dispatch. async appends to a list
 * under the lock and installs an idle source only when none is pending; that source calls runOne,
 * which takes the front task and stays installed while more wait. Delayed tasks bypass the list.
 */
#include "platform/linux/process/glib_main_queue.h"

#include <algorithm>

#include <glib.h>

namespace hark {

unsigned int glibTimeoutMs(std::chrono::milliseconds delay) {
    const auto count = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT);
    return static_cast<unsigned int>(count);
}

void GlibMainQueue::async(Task task) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        tasks_.push_back(std::move(task));
        schedule = !scheduled_;
        scheduled_ = true;
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &GlibMainQueue::runOne, this, nullptr);
}

int GlibMainQueue::runOne(void* self) {
    auto* queue = static_cast<GlibMainQueue*>(self);
    Task task;
    bool more = false;
    {
        std::lock_guard<std::mutex> hold(queue->lock_);
        // The list cannot be empty here: scheduled_ is cleared under the same lock that sees the
        // last task leave.
        task = std::move(queue->tasks_.front());
        queue->tasks_.pop_front();
        more = !queue->tasks_.empty();
        if (!more) queue->scheduled_ = false;
    }
    // Run outside the lock, so a task may itself call async.
    task();
    return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void GlibMainQueue::after(std::chrono::milliseconds delay, Task task) {
    auto* owned = new Task(std::move(task));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, glibTimeoutMs(delay),
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        owned, [](gpointer data) { delete static_cast<Task*>(data); });
}

}  // namespace hark
