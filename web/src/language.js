// Concurro in the editor: the colouring follows the scanner's rules. Words are letters, digits
// and "_" after a letter or "%", compared without case; comments run from "(*" to "*)" across
// lines; strings are quoted with "'" and a doubled quote stands for one.
import { StreamLanguage } from '@codemirror/language';
import { tags } from '@lezer/highlight';

const Keywords = new Set(
  ('AND ARRAY BEGIN CASE CHANNEL CONST DIV DO DOWNTO ELSE END FOR FORALL FORK FUNCTION ' +
    'GROUPING IF JOIN MOD NOT OF OR PORT PROCEDURE PROGRAM RECORD REPEAT THEN TO TYPE UNTIL ' +
    'VAR WHILE WITH').split(' '));

// Standard names and the words of the ARCHITECTURE clause: no keywords, but shown apart.
const StandardNames = new Set(
  ('FALSE TRUE NIL CHAR BOOLEAN INTEGER REAL SPINLOCK ABS SQR ODD CHR ORD SUCC PRED ROUND ' +
    'TRUNC SIN COS EXP LN SQRT ARCTAN EOF EOLN %SELF CLOCK SEQTIME %MYID READ READLN WRITE ' +
    'WRITELN NEW DISPOSE LOCK UNLOCK DURATION %SEQOFF %SEQON ARCHITECTURE SHARED FULLCONNECT ' +
    'HYPERCUBE LINE MESH2 MESH3 RING TORUS').split(' '));

function token(stream, state) {
    if (state.inComment) {
      while (!stream.eol()) {
        if (stream.match('*)')) {
          state.inComment = false;
          return 'comment';
        }
        stream.next();
      }
      return 'comment';
    }
    if (stream.eatSpace()) return null;
    if (stream.match('(*')) {
      state.inComment = true;
      return token(stream, state) ?? 'comment';
    }
    if (stream.peek() === "'") {
      stream.next();
      for (;;) {
        if (stream.eol()) return 'string';
        if (stream.next() === "'") {
          if (stream.peek() === "'") stream.next();
          else return 'string';
        }
      }
    }
    if (stream.match(/^[0-9]+(\.(?!\.)[0-9]*)?([eE][+-]?[0-9]+)?/)) return 'number';
    const word = stream.match(/^%?[A-Za-z][A-Za-z0-9_]*/);
    if (word) {
      const upper = word[0].toUpperCase();
      if (Keywords.has(upper)) return 'keyword';
      if (StandardNames.has(upper)) return 'standard';
      return 'variableName';
    }
    stream.next();
    return null;
}

export const concurroLanguage = StreamLanguage.define({
  name: 'concurro',
  startState: () => ({ inComment: false }),
  token,
  tokenTable: { standard: tags.standard(tags.name) },
  languageData: { commentTokens: { block: { open: '(*', close: '*)' } } },
});
