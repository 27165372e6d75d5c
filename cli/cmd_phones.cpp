// phones: the SMS phone numbers, read or written as the phone dialog does.
#include "archive/audit.h"
#include "cli/cli.h"
#include "link/phones.h"
#include "platform/serial_port.h"
#include "res/texts.h"

namespace {

const CliForm kForm{"",
                    "[号码 [号码 [号码]]]",
                    {cmdline::Flag("--clear", "仪器不能清除号码，只说明这一点")},
                    "不带号码: 读出手机号码；带号码: 写入（个数即号码的个数，每个11位）；\n"
                    "--clear: 仪器不能清除号码，只说明这一点"};

int RunPhones(CliContext& ctx, std::vector<std::string> args) {
  cmdline::Parsed p;
  if (int r = ParseArgs(ctx, args, "phones", kForm, &p); r != kExitOk) return r;
  args = p.operands;
  if (p.Has("--clear") && !args.empty())
    return UsageError(ctx, "phones --clear 不和号码一起给", "phones");
  if (p.Has("--clear")) {
    // The instrument keeps one to three numbers; it has no way to forget
    // them all. Said before anything is sent.
    ctx.Err() << PhoneCheckText(PhoneCheck::CannotClear) << "\n";
    return kExitFailed;
  }
  if (args.size() > size_t(MAX_PHONES)) return UsageError(ctx, "最多三个号码", "phones");
  if (args.empty()) {
    if (!ConnectInstrument(ctx)) return kExitFailed;
    PhoneBook book;
    bool read = false, stopped = false;
    AttemptsEnd end = AttemptsEnd::Silent;
    {
      InterruptStops interrupt(ctx);
      read = ReadPhones(ctx.Port(), ctx.info.m_address, &book, ctx.stop, &end);
      stopped = ctx.stop->load();
    }
    if (!read) {
      const std::string port = PortStatusText(PortStatusOf(end), ctx.serial);
      if (!port.empty())
        ctx.Err() << port << "\n";
      else
        ctx.Err() << (stopped ? txt::kCancelled : txt::kPhoneReadFailed) << "\n";
      return kExitFailed;
    }
    ctx.Out() << "手机个数：" << book.count << "个\n";
    for (int p = 0; p < book.count && p < MAX_PHONES; ++p)
      ctx.Out() << "号码" << (p + 1) << "：" << book.numbers[p] << "\n";
    return kExitOk;
  }
  // The numbers are checked before anything is sent; the frame needs the
  // instrument's address, so it is built again after connecting.
  std::string numbers[MAX_PHONES];
  for (size_t p = 0; p < args.size(); ++p) numbers[p] = args[p];
  const int count = int(args.size());
  std::vector<uint8_t> frame;
  if (PhoneCheck check = BuildWritePhones(0, count, numbers, &frame); check != PhoneCheck::Ok) {
    ctx.Err() << PhoneCheckMessage(check, count, numbers) << "\n";
    return check == PhoneCheck::CannotClear ? kExitFailed : kExitUsage;
  }
  if (!ConnectInstrument(ctx)) return kExitFailed;
  BuildWritePhones(ctx.info.m_address, count, numbers, &frame);
  // The numbers stored before, for the audit trail (not read: noted as
  // unknown).
  PhoneBook before;
  bool known = false;
  AttemptsEnd written = AttemptsEnd::Silent;
  {
    InterruptStops interrupt(ctx);
    known = ReadPhones(ctx.Port(), ctx.info.m_address, &before, ctx.stop);
    written = WritePhones(ctx.Port(), frame, ctx.stop);
  }
  AuditPhones(ctx.info, known ? &before : nullptr, count, numbers,
              written == AttemptsEnd::Accepted);
  if (written != AttemptsEnd::Accepted) {
    const std::string port = PortStatusText(PortStatusOf(written), ctx.serial);
    if (!port.empty())
      ctx.Err() << port << "\n";
    else
      ctx.Err() << (written == AttemptsEnd::Cancelled ? txt::kPhoneWriteCancelled
                                                      : txt::kPhoneWriteFailed)
                << "\n";
    return kExitFailed;
  }
  ctx.Out() << txt::kPhoneSetOk << "\n";
  return kExitOk;
}

}  // namespace

PELLIX_CLI_COMMAND(kPhones, "phones", RunPhones, kForm);
