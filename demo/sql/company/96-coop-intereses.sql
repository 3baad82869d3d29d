-- The interest codes the cooperative's parameters name.
INSERT INTO INTERES_POR_MORA (COD_INTERES_POR_MORA, DESC_INTERES_POR_MORA, TASA_INTERES,
                              PERIODO_EXPRESION_TASA) VALUES
  ('MEN3', 'Tres por ciento mensual', 3, 'M'),
  ('ANU36', 'Treinta y seis por ciento anual', 36, 'A');
