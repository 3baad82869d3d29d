-- The entry types a profile's orders may name (the profiles form looks them up).
CREATE TABLE GVA25 (
  TIPO_ASIEN VARCHAR(2) NOT NULL,
  CONC_ASI VARCHAR(30) NULL
);
INSERT INTO GVA25 (TIPO_ASIEN, CONC_ASI) VALUES
  ('01', 'Ventas'),
  ('02', 'Ventas exportación');
