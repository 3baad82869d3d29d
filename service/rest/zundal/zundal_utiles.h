// The JavaScript library every formula run gets after its own text: the global `utiles`, and the
// small prelude that installs `console`, `util` and `require` before the formula runs.
#pragma once

namespace ov::rest::zundal {

// Evaluated on its own; answers a function that takes the console's sink (kind 0 log, 1 err,
// text) and installs the globals, and answers the converter of `main`'s result (JSON text, or
// null when the value cannot be written as JSON).
inline constexpr const char* kPreludio = R"JS((function (sink) {
  'use strict';
  function text(v) { return String(v); }
  function format() {
    var args = Array.prototype.slice.call(arguments);
    if (args.length === 0) return '';
    var pattern = text(args[0]);
    var next = 1;
    var out = '';
    for (var k = 0; k < pattern.length; k++) {
      var c = pattern.charAt(k);
      if (c !== '%' || k + 1 >= pattern.length) { out += c; continue; }
      var n = pattern.charAt(k + 1);
      k++;
      if (n === '%') { out += '%'; continue; }
      if ((n === 's' || n === 'd' || n === 'j') && next < args.length) {
        var a = args[next++];
        out += n === 's' ? text(a) : n === 'd' ? text(Number(a)) : JSON.stringify(a);
        continue;
      }
      out += c + n;
    }
    for (; next < args.length; next++) out += ' ' + text(args[next]);
    return out;
  }
  var util = Object.freeze({ format: format });
  var consola = Object.freeze({
    log: function () { sink(0, format.apply(null, arguments)); },
    warn: function () { sink(1, format.apply(null, arguments)); },
    error: function () { sink(1, format.apply(null, arguments)); }
  });
  var modules = { console: consola, util: util };
  Object.defineProperty(globalThis, 'console',
                        { value: consola, writable: true, configurable: true, enumerable: false });
  Object.defineProperty(globalThis, 'require', {
    value: function require(name) {
      if (Object.prototype.hasOwnProperty.call(modules, name)) return modules[name];
      throw new Error('Invalid module: ' + name);
    },
    writable: true, configurable: true, enumerable: false
  });
  var stringify = JSON.stringify;
  return function (value) {
    var bad = false;
    var out;
    try {
      out = stringify(value === undefined ? null : value, function (key, v) {
        if (typeof v === 'function' || typeof v === 'symbol' ||
            (typeof v === 'number' && !isFinite(v))) bad = true;
        return v;
      });
    } catch (e) {
      return null;
    }
    return bad || out === undefined ? null : out;
  };
}))JS";

// The library runs inside a function called at once, so pad, readDate, localRest and the pager
// stay private. Dates are read day first: "05-03-2024 10:00" becomes "05/03/2024/10/00" and
// matches the slash pattern, while an impossible date such as 31/02/2024 gives an invalid Date.
// Unreadable dates format as 01/01/1900 or 19000101. rest and localRest answer [status, parsed
// headers, parsed body], or [400, '', ''] when the call or the parsing throws.
inline constexpr const char* kUtiles = R"JS(var utiles = (function () {
  'use strict';
  function pad(n, width) {
    var s = String(n);
    while (s.length < (width || 2)) s = '0' + s;
    return s;
  }
  // The service writes dates day first (dd/mm/yyyy hh:mm:ss); the interpreter would read them
  // month first, so that form is read here and every other text is left to Date.
  function dayFirst(s, sep) {
    var re = sep === '/'
      ? /^(\d{1,2})\/(\d{1,2})\/(\d{4})(?:\/(\d{1,2})\/(\d{1,2})(?:\/(\d{1,2}))?)?$/
      : /^(\d{1,2})\/(\d{1,2})\/(\d{4})(?:[ T](\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?$/;
    var m = re.exec(s);
    if (!m) return null;
    var d = +m[1], mo = +m[2], y = +m[3];
    var date = new Date(y, mo - 1, d, +(m[4] || 0), +(m[5] || 0), +(m[6] || 0));
    if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d ||
        +(m[4] || 0) > 23 || +(m[5] || 0) > 59 || +(m[6] || 0) > 59) return new Date(NaN);
    return date;
  }
  function readDate(value) {
    if (value instanceof Date) return new Date(value.getTime());
    var s = String(value === undefined || value === null ? '' : value).trim();
    var d = dayFirst(s, ' ');
    if (d) return d;
    var slashed = s.replace(/[^A-Za-z0-9]/g, '/');
    d = dayFirst(slashed, '/');
    if (d) return d;
    return new Date(slashed);
  }
  function valid(d) { return d instanceof Date && !isNaN(d.getTime()); }
  function formatDate(d) {
    return pad(d.getDate()) + '/' + pad(d.getMonth() + 1) + '/' + pad(d.getFullYear(), 4);
  }
  function daysAgo(from, days) {
    var d = new Date(from.getTime());
    d.setDate(d.getDate() - days);
    return d;
  }
  function intNum(v) {
    var n = parseInt(v, 10);
    return isNaN(n) ? 0 : n;
  }
  function floatNum(v) {
    var n = parseFloat(v);
    return isNaN(n) ? 0 : n;
  }
  function getExcelDate(v) { return new Date(1899, 11, 30 + intNum(v)); }
  function rest(metodo, endpoint, json, headers) {
    try {
      var r = ov.Rest(metodo, endpoint, JSON.stringify(json), JSON.stringify(headers));
      return [r[0], JSON.parse(r[1]), JSON.parse(r[2])];
    } catch (e) {
      return [400, '', ''];
    }
  }
  function localRest(metodo, endpoint, json) {
    try {
      var r = ov.LocalRest(metodo, endpoint, JSON.stringify(json));
      return [r[0], JSON.parse(r[1]), JSON.parse(r[2])];
    } catch (e) {
      return [400, '', ''];
    }
  }
  function LocalRestPaginado(metodo, endpoint, json) {
    this.metodo = metodo;
    this.endpoint = endpoint;
    this.sjson = json;
    this.page = 0;
    this.pages = 1;
    this.json = [];
  }
  // One page per call until the last one the service announced; every request carries the
  // body the pager was made with.
  LocalRestPaginado.prototype.Next = function () {
    if (this.page >= this.pages) return false;
    this.page += 1;
    var sep = String(this.endpoint).indexOf('?') < 0 ? '?' : '&';
    try {
      var r = localRest(this.metodo, this.endpoint + sep + 'page=' + this.page, this.sjson);
      if (r[0] !== 200) return false;
      this.pages = intNum(r[1] && r[1].total_pages);
      this.json = r[2];
      return true;
    } catch (e) {
      return false;
    }
  };
  return {
    dateToStr: function (v) {
      var d = readDate(v);
      return valid(d) ? formatDate(d) : '01/01/1900';
    },
    dateToDateEn: function (v) {
      var d = readDate(v);
      return valid(d) ? pad(d.getFullYear(), 4) + pad(d.getMonth() + 1) + pad(d.getDate())
                      : '19000101';
    },
    strToDate: function (v) {
      var parts = String(v).substring(0, 10).split('/');
      return parts[2] + '-' + pad(parts[1]) + '-' + pad(parts[0]);
    },
    getCurrentYear: function () { return new Date().getFullYear(); },
    getCurrentMonth: function () { return new Date().getMonth() + 1; },
    isDate: function (v) { return valid(readDate(v)); },
    formatDate: formatDate,
    firstDateOffWeek: function () {
      var now = new Date();
      return daysAgo(now, now.getDay());
    },
    firstDateOffMonth: function () {
      var now = new Date();
      return new Date(now.getFullYear(), now.getMonth(), 1);
    },
    previousWeek: function () {
      var now = new Date();
      var saturday = daysAgo(now, now.getDay() + 1);
      return [daysAgo(saturday, 6), saturday];
    },
    previousMonth: function () {
      var now = new Date();
      return [new Date(now.getFullYear(), now.getMonth() - 1, 1),
              new Date(now.getFullYear(), now.getMonth(), 0)];
    },
    currentYear: function () {
      var now = new Date();
      return [new Date(now.getFullYear(), 0, 1), now];
    },
    previousYear: function () {
      var y = new Date().getFullYear() - 1;
      return [new Date(y, 0, 1), new Date(y, 11, 31)];
    },
    getExcelDate: getExcelDate,
    getStrExcelDate: function (v) { return formatDate(getExcelDate(v)); },
    floatNum: floatNum,
    intNum: intNum,
    logJson: function (v) { console.log(JSON.stringify(v, null, 2)); },
    Rest: rest,
    localRest: localRest,
    leerExcel: function (filename) {
      try {
        return JSON.parse(ov.LeerArchivoExcel(filename));
      } catch (e) {
        return [];
      }
    },
    localRestPaginado: LocalRestPaginado
  };
})();
)JS";

}  // namespace ov::rest::zundal
