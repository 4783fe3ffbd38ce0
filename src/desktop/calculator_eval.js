// The calculator's arithmetic: a small recursive-descent parser over the display text.
//
//   sum     = product { ("+" | "-") product }
//   product = power { ("*" | "/") power }
//   power   = unsigned-operand "**" power | operand        (groups from the right)
//   operand = ("+" | "-") operand | number | "(" sum ")" | "Infinity" | "NaN"
//   number  = digits ["." [digits]] | "." digits, then optionally "e" ["+" | "-"] digits
//
// The same sign twice in a row is refused. Returns the value, or null when the text does
// not fit the grammar.
function evaluateExpression(text) {
  if (/\+\+|--/.test(text)) return null;
  const tokens = tokenizeExpression(text);
  if (!tokens) return null;
  let position = 0;
  const peek = () => tokens[position];
  const take = () => tokens[position++];

  function sum() {
    let value = product();
    while (peek() === '+' || peek() === '-') {
      const operator = take();
      const right = product();
      value = operator === '+' ? value + right : value - right;
    }
    return value;
  }

  function product() {
    let value = power();
    while (peek() === '*' || peek() === '/') {
      const operator = take();
      const right = power();
      value = operator === '*' ? value * right : value / right;
    }
    return value;
  }

  function power() {
    const signed = peek() === '+' || peek() === '-';
    const base = operand();
    if (peek() !== '**') return base;
    if (signed) throw new SyntaxError('a signed base needs brackets');
    take();
    return Math.pow(base, power());
  }

  function operand() {
    const token = take();
    if (token === '+') return operand();
    if (token === '-') return -operand();
    if (token === '(') {
      const value = sum();
      if (take() !== ')') throw new SyntaxError('unclosed bracket');
      return value;
    }
    if (typeof token === 'number') return token;
    throw new SyntaxError('an operand is missing');
  }

  try {
    const value = sum();
    return position === tokens.length ? value : null;
  } catch (e) {
    if (e instanceof SyntaxError) return null;
    throw e;
  }
}

// Splits the text into numbers and the symbols + - * ** / ( ); null for any other text.
function tokenizeExpression(text) {
  const pattern = /(\d+\.?\d*(?:e[+-]?\d+)?|\.\d+(?:e[+-]?\d+)?)|(Infinity|NaN)|(\*\*|[-+*/()])/y;
  const tokens = [];
  pattern.lastIndex = 0;
  while (pattern.lastIndex < text.length) {
    const match = pattern.exec(text);
    if (!match) return null;
    if (match[1] !== undefined) tokens.push(Number(match[1]));
    else if (match[2] !== undefined) tokens.push(match[2] === 'NaN' ? NaN : Infinity);
    else tokens.push(match[3]);
  }
  return tokens;
}

// The shortest text that reads back as the same number: plain up to 21 digits, exponent
// form beyond, "0." with up to five zeros for small values. Number's own conversion does
// exactly this; both zeros show "0".
function formatResult(value) {
  return String(value);
}
