// Line devices: a serial byte stream to one other machine, either a modem
// call (an AT-command modem on a tty) or a null-modem cable on a serial
// port. Both present LineDevice: a line status, dialling, answering and
// hanging up, and non-blocking byte I/O.
#pragma once

#include <cstdint>

#include "multi/socket.h"

enum LineStatus {
  LDS_BOGUS = 0,
  LDS_UNCONNECTED,
  LDS_CONNECTED,
  LDS_WAITING,
  LDS_PREDIALTONE,
  LDS_DIALTONE,
  LDS_DIALING,
  LDS_RINGWAITING,
  LDS_RINGBACK,
  LDS_BUSY,
  LDS_INCOMING,
  LDS_ANSWERING,
  LDS_COUNT
};

const char* LineStatusName(int status);  // for the log
const char* LineStatusKey(int status);   // the text key the panels translate
const char* LineStatusText(int status);  // translated (needs the language module)

// Settings a port is opened with (for the log dump).
struct SerialSettings {
  int baud = 19200;
  int data_bits = 8;
  int parity = 0;
  int stop_bits = 1;
  bool cts_flow = true;
  bool dtr = true;
  bool raw = true;
  bool clocal = false;
};

constexpr int LINE_WRITE_SLOTS = 16;
constexpr int LINE_SLOT_BYTES = 226;  // a whole frame: header and payload

class LineDevice : public MemObject {
 public:
  virtual void Reset() = 0;
  virtual bool IsIdle() = 0;
  virtual ~LineDevice();
  virtual int BytesPerSecond() = 0;
  virtual int GetStatus() = 0;
  virtual void Send(const void* data, int len);
  virtual bool Recv(void* buf, int* len);
  virtual int DataPending();
  virtual int DataAvail();
  virtual void Dial(const char* number) = 0;
  virtual void Hangup() = 0;
  virtual void Answer() = 0;
  virtual bool Ok() = 0;

  // Queues the two parts of a frame together: both or neither.
  bool SendPair(const void* a, int alen, const void* b, int blen);
  int fd() const { return fd_; }

 protected:
  void Flush();  // writes what the slots hold without blocking
  void CloseFd();
  bool Carrier();  // the peer is there (DCD, or an open pty)
  int status_ = LDS_BOGUS;
  int fd_ = -1;

 private:
  struct Slot {
    uint8_t data[LINE_SLOT_BYTES];
    int len;
    int done;
  };
  Slot slots_[LINE_WRITE_SLOTS] = {};
  int head_ = 0, used_ = 0;
  bool Queue(const void* data, int len);
};

// A null-modem cable on a serial port (COMn maps to a device path).
class DirectLine : public LineDevice {
 public:
  explicit DirectLine(const char* path);
  explicit DirectLine(int fd);  // an open terminal, owned from now on (a pty's master)
  void Reset() override {}
  bool IsIdle() override { return true; }
  int BytesPerSecond() override { return 1920; }
  int GetStatus() override;
  void Send(const void* data, int len) override;
  void Dial(const char*) override { status_ = LDS_WAITING; }
  void Hangup() override { status_ = LDS_UNCONNECTED; }
  void Answer() override { status_ = LDS_WAITING; }
  bool Ok() override { return status_ != LDS_BOGUS && fd_ >= 0; }

 private:
  void CheckCarrier();
};

// An AT-command modem on a tty: dials, answers, hangs up and follows the
// result lines ("RING", "CONNECT 19200", "BUSY", "NO CARRIER" ...).
class ModemLine : public LineDevice {
 public:
  explicit ModemLine(const char* path);
  ~ModemLine() override;
  void Reset() override { Hangup(); }
  bool IsIdle() override { return !in_call_; }
  int BytesPerSecond() override { return status_ == LDS_CONNECTED ? bps_ / 10 : 0; }
  int GetStatus() override;
  bool Recv(void* buf, int* len) override;
  void Dial(const char* number) override;
  void Hangup() override;
  void Answer() override;
  bool Ok() override { return status_ != LDS_BOGUS; }

  // One result line from the modem (also used by tests and the fuzzer).
  void TakeResult(const char* line);
  const char* DialledNumber() const { return number_; }

 private:
  void Command(const char* text);
  void ReadResults();
  bool Reopen();
  char path_[128] = {};
  bool blind_ = false;
  bool in_call_ = false;
  int bps_ = 0;
  char number_[48] = {};
  char line_[80] = {};
  int line_n_ = 0;
  bool data_mode_ = false;
};

// Keeps digits, space and "+*#,-()PTWptw" of a number typed by the user
// (nothing else may reach the modem's command line).
void ModemCleanNumber(const char* in, char* out, int size);

// ---- Module ----
enum { LDT_TAPI = 1, LDT_COMM = 2, LDT_ALL = 3 };
constexpr int COMPORT_HUNT_MAX = 4;

typedef LineDevice* (*LineFactory)(int number);
struct LineDeviceInfo {
  bool can_dial;
  bool in_use;
  char name[64];
  LineFactory create;
  int number;
};

bool SerialBegin();
void SerialEnd();
void LineBegin();
void LineEnd();
int LineEnumerate(LineDeviceInfo* infos, int max, int types);
const char* LineErrorText();

// Where COMn and the modems are: "c:\lines.cfg" in the user folder, lines of
//   com <n> <device path>
//   modem <name> <device path> <COMn it is attached to>
// Without an entry COMn is /dev/ttyS(n-1). Tests set the table directly.
struct LineConfig {
  char com_path[COMPORT_HUNT_MAX][128];
  struct Modem {
    char name[64];
    char path[128];
    char attached_to[8];
  } modems[4];
  int modem_n;
};
void LineSetConfig(const LineConfig& c);
