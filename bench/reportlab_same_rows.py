#!/usr/bin/env python3
"""ReportLab draws the rows report_speed rendered: the demo voucher page and the listing.

    reportlab_same_rows.py <folder with rows.json> [warm runs]

Prints "<what> <cold ms> <warm ms> <pages>" per figure, as report_speed does. Cold is the first
run in this process (fonts loaded and registered then); warm is the median of the runs after it.
"""
import json
import os
import statistics
import sys
import time

from reportlab.graphics import renderPDF
from reportlab.graphics.barcode import qr
from reportlab.graphics.barcode.common import I2of5
from reportlab.graphics.shapes import Drawing
from reportlab.lib.pagesizes import A4
from reportlab.lib.units import mm
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

FONT_DIR = "/usr/share/fonts/truetype/dejavu"


def fonts():
    # The engine embeds DejaVu Sans; ReportLab embeds the same TrueType files.
    if "DejaVu" not in pdfmetrics.getRegisteredFontNames():
        pdfmetrics.registerFont(TTFont("DejaVu", os.path.join(FONT_DIR, "DejaVuSans.ttf")))
        pdfmetrics.registerFont(TTFont("DejaVu-Bold", os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")))


def money(text):
    v = float(text or 0)
    whole, frac = f"{v:,.2f}".split(".")
    return whole.replace(",", ".") + "," + frac


def voucher(rows, path):
    fonts()
    head = rows["voucher_head"][0] if rows["voucher_head"] else {}
    vals = rows["values"]
    c = canvas.Canvas(path, pagesize=A4)
    w, h = A4
    left, top = 10 * mm, h - 10 * mm
    # Issuer and customer boxes, the letter box, the line table, totals, CAE, barcode and QR.
    c.rect(left, top - 44 * mm, 190 * mm, 44 * mm)
    c.line(left + 95 * mm, top - 44 * mm, left + 95 * mm, top - 16 * mm)
    c.setFillColorRGB(1, 1, 1)
    c.rect(left + 87 * mm, top - 16 * mm, 16 * mm, 16 * mm, fill=1)
    c.setFillColorRGB(0, 0, 0)
    c.setFont("DejaVu-Bold", 22)
    c.drawCentredString(left + 95 * mm, top - 10 * mm, "A")
    c.setFont("DejaVu", 7)
    c.drawCentredString(left + 95 * mm, top - 14 * mm, "COD. " + vals.get("CODIGO", ""))
    c.setFont("DejaVu-Bold", 12)
    c.drawString(left + 3 * mm, top - 8 * mm, vals["EMPRESA"])
    c.drawString(left + 110 * mm, top - 8 * mm, vals["TIPO_COMP"])
    c.setFont("DejaVu", 9)
    n = head.get("n_comp", vals["N_COMP"])
    c.drawString(left + 110 * mm, top - 14 * mm, f"Nº {n[1:6]}-{n[6:]}")
    c.drawString(left + 110 * mm, top - 20 * mm, "Fecha: " + head.get("fecha_emis", "")[:10])
    c.drawString(left + 3 * mm, top - 30 * mm, "Cliente: " + head.get("razon_soci", ""))
    c.drawString(left + 3 * mm, top - 35 * mm, "CUIT: " + head.get("cuit", ""))
    c.drawString(left + 3 * mm, top - 40 * mm, "CBU: " + vals["CBU"] + "  Alias: " + vals["ALIAS_CBU"])
    y = top - 52 * mm
    c.setFont("DejaVu-Bold", 8)
    for x, text in ((0, "Código"), (25, "Descripción"), (110, "Cantidad"), (135, "Precio"), (165, "Importe")):
        c.drawString(left + x * mm, y, text)
    c.line(left, y - 1.5 * mm, left + 190 * mm, y - 1.5 * mm)
    c.setFont("DejaVu", 8)
    for r in rows["voucher_lines"]:
        y -= 5 * mm
        qty, price = float(r["cantidad"] or 0), float(r["precio_net"] or 0)
        c.drawString(left, y, r["cod_articu"])
        c.drawString(left + 25 * mm, y, r.get("descripcio", ""))
        c.drawRightString(left + 130 * mm, y, money(qty))
        c.drawRightString(left + 160 * mm, y, money(price))
        c.drawRightString(left + 190 * mm, y, money(qty * price))
    bottom = 10 * mm + 42 * mm
    c.setFont("DejaVu-Bold", 9)
    for i, (label, key) in enumerate((("Neto gravado", "importe_gr"), ("IVA", "importe_iv"),
                                      ("Exento", "importe_ex"), ("Total", "importe"))):
        yy = bottom + (4 - i) * 5 * mm
        c.drawString(left + 120 * mm, yy, label)
        c.drawRightString(left + 190 * mm, yy, "$ " + money(head.get(key, "0")))
    c.line(left, bottom, left + 190 * mm, bottom)
    bars = I2of5(vals["CODEBARCAE"], barHeight=16 * mm, barWidth=0.25 * mm, checksum=0, bearers=0)
    bars.drawOn(c, left, bottom - 20 * mm)
    c.setFont("DejaVu-Bold", 9)
    c.drawString(left, bottom - 28 * mm, "CAE Nº: " + vals["CAE"])
    c.drawString(left, bottom - 33 * mm, "Vto. CAE: " + vals["CAEVTO"])
    code = qr.QrCodeWidget(vals["QRAFIP"])
    x0, y0, x1, y1 = code.getBounds()
    size = 30 * mm
    d = Drawing(size, size, transform=[size / (x1 - x0), 0, 0, size / (y1 - y0), 0, 0])
    d.add(code)
    renderPDF.draw(d, c, left + 160 * mm, bottom - 36 * mm)
    c.showPage()
    c.save()
    return 1


def listing(rows, path):
    fonts()
    lines = rows["listing"]
    c = canvas.Canvas(path, pagesize=A4)
    w, h = A4
    left = 10 * mm
    per_page = int((297 - 20 - 8 - 6) // 5)  # the engine's page: margins, header and footer
    pages = (len(lines) + 1 + per_page - 1) // per_page  # the summary line included
    total = 0.0
    for p in range(pages):
        y = h - 10 * mm
        c.setFont("DejaVu-Bold", 9)
        c.drawString(left, y - 4 * mm, "Listado de renglones")
        y -= 8 * mm
        c.setFont("DejaVu", 9)
        for r in lines[p * per_page:(p + 1) * per_page]:
            y -= 5 * mm
            price = float(r["precio_net"])
            total += price
            c.drawString(left, y, r["n_rengl_v"])
            c.drawString(left + 20 * mm, y, r["cod_articu"])
            c.drawRightString(left + 90 * mm, y, money(r["cantidad"]))
            c.drawRightString(left + 140 * mm, y, money(price))
            c.drawString(left + 140 * mm, y, r["words"][:40])
        if p == pages - 1:
            y -= 6 * mm
            c.drawString(left, y, "Total " + money(total))
        c.drawRightString(left + 190 * mm, 10 * mm, f"Página {p + 1} de {pages}")
        c.showPage()
    c.save()
    return pages


def main():
    folder = sys.argv[1]
    runs = max(3, int(sys.argv[2])) if len(sys.argv) > 2 else 20
    with open(os.path.join(folder, "rows.json"), encoding="utf-8") as f:
        rows = json.load(f)
    for name, draw in (("reportlab_voucher", voucher), ("reportlab_listing", listing)):
        times, pages = [], 0
        for _ in range(runs + 1):
            start = time.perf_counter()
            pages = draw(rows, os.path.join(folder, name + ".pdf"))
            times.append((time.perf_counter() - start) * 1000)
        print(f"{name} {times[0]:.2f} {statistics.median(times[1:]):.2f} {pages}", flush=True)


if __name__ == "__main__":
    main()
