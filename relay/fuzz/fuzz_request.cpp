// libFuzzer target: any bytes as a request body must be either refused with a reason or
// accepted as a request that is safe to turn into a mail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mail_message.hpp"
#include "validation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto result = relay::parseMailRequest(body);
  if (auto* refusal = std::get_if<relay::Refusal>(&result)) {
    if (refusal->status < 400 || refusal->status > 499 || refusal->message.empty()) std::abort();
    return 0;
  }
  const auto& request = std::get<relay::MailRequest>(result);
  if (request.scenario < 1 || request.scenario > 4 || !relay::isValidAddress(request.to)) std::abort();
  relay::ComposedMail mail = relay::composeMail(request, {"noreply@duskvane.dusk", "Duskvane"}, "Ab3dEf", 0);
  // The headers end at the first empty line; no field of the request may add a line to them.
  std::string headers = mail.message.substr(0, mail.message.find("\r\n\r\n"));
  std::size_t lines = 1;
  for (std::size_t i = 0; i + 1 < headers.size(); ++i)
    if (headers[i] == '\r' && headers[i + 1] == '\n' && headers[i + 2] != ' ') ++lines;
  if (lines != 9) std::abort();
  // The address stays one plain mailbox: one at sign, printable ASCII, nothing that could
  // quote, comment or list further addresses in the To line or the SMTP envelope.
  std::size_t atSigns = 0;
  for (unsigned char c : request.to) {
    if (c <= 0x20 || c >= 0x7F ||
        std::string_view("<>()[],;:\\\"").find(static_cast<char>(c)) != std::string_view::npos)
      std::abort();
    atSigns += c == '@';
  }
  if (atSigns != 1 || headers.find("\r\nTo: <" + request.to + ">\r\n") == std::string::npos) std::abort();
  // The ending's name and salutation are single lines of text.
  for (const std::string* text : {&request.name, &request.sex})
    for (unsigned char c : *text)
      if (c < 0x20 || c == 0x7F) std::abort();
  return 0;
}
