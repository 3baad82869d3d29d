-- Lookups of a voucher's own rows by its type and number, as the ERP's tables are indexed: the
-- read-back of a posted voucher and the writers' checks find them without reading every row.
CREATE INDEX GVA53_T_COMP_N_COMP ON GVA53 (T_COMP, N_COMP);
CREATE INDEX GVA46_T_COMP_N_COMP ON GVA46 (T_COMP, N_COMP);
CREATE INDEX GVA38_T_COMP_N_COMP ON GVA38 (T_COMP, N_COMP);
CREATE INDEX GVA07_T_COMP_N_COMP ON GVA07 (T_COMP, N_COMP);
CREATE INDEX STA14_T_COMP_N_COMP ON STA14 (T_COMP, N_COMP);
