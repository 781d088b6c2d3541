"use strict";
// Code page 437 text: the DOS screen's own character set. Bytes 20h-7Eh are
// ASCII; this table gives the characters of bytes 80h-FFh in order.
const HIGH_HALF =
  "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»" +
  "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀" +
  "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

const BYTE_OF = new Map();
for (let i = 0; i < HIGH_HALF.length; i++) BYTE_OF.set(HIGH_HALF[i], 0x80 + i);

// Encodes one line of text (no line ends) as code page 437 bytes; throws on a
// character the code page does not have, so a typo cannot reach the screen.
function encodeLine(text) {
  const bytes = [];
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (code >= 0x20 && code <= 0x7e) bytes.push(code);
    else if (BYTE_OF.has(ch)) bytes.push(BYTE_OF.get(ch));
    else throw new Error(`no code page 437 byte for U+${code.toString(16).toUpperCase().padStart(4, "0")}`);
  }
  return Uint8Array.from(bytes);
}

// Splits UTF-8 text into lines and encodes each one.
function encodeLines(text) {
  const lines = text.replace(/\r\n/g, "\n").replace(/\n$/, "").split("\n");
  return lines.map(encodeLine);
}

// A DOS text file: the lines with CR LF after each.
function dosTextFile(text) {
  const parts = [];
  for (const line of encodeLines(text)) parts.push(...line, 0x0d, 0x0a);
  return Uint8Array.from(parts);
}

module.exports = { encodeLine, encodeLines, dosTextFile };
