#include "validation.hpp"

#include <nlohmann/json.hpp>

namespace relay {

namespace {

bool isAddressCharacter(unsigned char c) {
  return c != '@' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v';
}

bool hasControlCharacter(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

std::size_t codePoints(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

Refusal bad(std::string message) { return Refusal{400, std::move(message)}; }

}  // namespace

bool isValidAddress(std::string_view address) {
  std::size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  for (std::size_t i = 0; i < address.size(); ++i)
    if (i != at && !isAddressCharacter(static_cast<unsigned char>(address[i]))) return false;
  std::string_view domain = address.substr(at + 1);
  // Some full stop after the "@" with a character on each side.
  for (std::size_t dot = domain.find('.'); dot != std::string_view::npos; dot = domain.find('.', dot + 1))
    if (dot > 0 && dot + 1 < domain.size()) return true;
  return false;
}

std::variant<MailRequest, Refusal> parseMailRequest(std::string_view body, const RequestLimits& limits) {
  nlohmann::json json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return bad("the body is not valid JSON");
  if (!json.is_object()) return bad("the body must be a JSON object");
  for (const auto& [key, value] : json.items())
    if (key != "to" && key != "scenario" && key != "name" && key != "sex") return bad("unknown field \"" + key + "\"");
  for (const char* field : {"to", "scenario", "name", "sex"})
    if (!json.contains(field)) return bad(std::string("missing field \"") + field + "\"");

  const auto& scenario = json["scenario"];
  if (!scenario.is_number_integer()) return bad("\"scenario\" must be a whole number");
  MailRequest request;
  long long number = scenario.get<long long>();
  if (number < 1 || number > 4) return bad("\"scenario\" must be 1, 2, 3 or 4");
  request.scenario = static_cast<int>(number);

  for (const char* field : {"to", "name", "sex"})
    if (!json[field].is_string()) return bad(std::string("\"") + field + "\" must be a string");
  request.to = json["to"].get<std::string>();
  request.name = json["name"].get<std::string>();
  request.sex = json["sex"].get<std::string>();

  for (const auto* text : {&request.to, &request.name, &request.sex})
    if (hasControlCharacter(*text)) return bad("control characters are not allowed");
  if (request.to.size() > limits.maxAddressBytes) return bad("the address is too long");
  if (!isValidAddress(request.to)) return bad("the address is not a valid e-mail address");
  if (request.scenario != 4 && (!request.name.empty() || !request.sex.empty()))
    return bad("\"name\" and \"sex\" are only used by scenario 4");
  if (codePoints(request.name) > limits.maxNameCharacters) return bad("the name is too long");
  if (codePoints(request.sex) > limits.maxSalutationCharacters) return bad("the salutation is too long");
  return request;
}

}  // namespace relay
