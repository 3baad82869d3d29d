-- Lookups of a voucher's own rows by its type and number, as the ERP's tables are indexed: the
-- read-back of a posted voucher and the writers' checks find them without reading every row.
-- GVA53 and GVA46 have theirs already (GVA53_comprobante, GVA46_cuota): a second index of the
-- same columns is only one more page to write with every line and instalment.
CREATE INDEX GVA38_T_COMP_N_COMP ON GVA38 (T_COMP, N_COMP);
CREATE INDEX GVA07_T_COMP_N_COMP ON GVA07 (T_COMP, N_COMP);
CREATE INDEX STA14_T_COMP_N_COMP ON STA14 (T_COMP, N_COMP);
