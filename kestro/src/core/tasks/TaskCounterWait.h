// Waiting for a task counter from code that may run on a task fiber or on a plain thread (a
// destructor, a test's main): a fiber parks on the counter, a plain thread yields until it is 0.
#pragma once

struct TaskCounter;

void WaitForTaskCounterAnywhere(TaskCounter& counter);
