// Tasks and timer tasks. Only this module creates threads.
#pragma once

typedef int task_id;
constexpr task_id TASKID_INVALID = 0;
constexpr int TASK_N = 8;  // tasks alive at once, "<main>" included
enum { TASK_STAT_SUSPENDED = 1, TASK_STAT_EXITED = 2 };

enum {
  TASK_PRIO_LOWEST = -2,
  TASK_PRIO_NORMAL = 0,
  TASK_PRIO_HIGHEST = 2,
  TASK_PRIO_REALTIME = 15,  // time-critical
};

typedef void (*TaskFn)();

void TaskBegin();
void TaskEnd();
task_id TaskCreate(const char* name, TaskFn fn);  // TASKID_INVALID on failure
void TaskDestroy(task_id t);
task_id TaskCreateTimer(const char* t_name, TaskFn fn, int period_ms);
void TaskDestroyTimer(task_id t);
void TaskSetPriority(int prio);
void TaskRequestSuspend(task_id t);
void TaskRequestStop(task_id t);
bool TaskSuspendRequested();
bool TaskStopRequested();
void TaskSuspend();
void TaskResume(task_id t);
bool TaskIsSuspended(task_id t);
bool TaskHasExited(task_id t);
[[noreturn]] void TaskExit();
void TaskSleep(int ms);
task_id TaskGetID();
const char* TaskGetName(task_id t);
// For code that may run on a thread that is not a task (crash report, SDL's
// threads): the current task or TASKID_INVALID, never fatal.
task_id TaskFindCurrent();
