/*
 * Supplies the English word table to the shared NumeroTextoWith, so amounts follow the same
 * grouping and cents rules as the Spanish ones. Every join is a single space and shorten_uno is
 * off, so 21 000 reads "twenty one thousand".
 */
#include "report-library/units/clase_numero_texto_en.h"

#include "report-library/units/clase_numero_texto.h"

namespace ov::report {

namespace {

const NumeroWords kEnglish{
    {"",         "one",     "two",     "three",     "four",     "five",     "six",
     "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",   "thirteen",
     "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"},
    {"", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"},
    {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"},
    {"", "one hundred", "two hundred", "three hundred", "four hundred", "five hundred",
     "six hundred", "seven hundred", "eight hundred", "nine hundred"},
    "a hundred ",
    " ",
    " ",
    "a thousand ",
    " thousand ",
    "a million ",
    " million ",
    " ",
    "/100",
    "negative ",
    false};

}  // namespace

std::string TNumeroTextoEN::NumeroTexto(double Numero) const {
  return NumeroTextoWith(kEnglish, Numero);
}

}  // namespace ov::report
